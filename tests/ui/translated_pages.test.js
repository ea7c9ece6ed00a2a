// The main window's views in each translated language, opened in an English session: no English
// text is left in what the user reads, and counts and dates follow the interface language, not
// the session.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const h = require('./harness');
const { WINDOW, MODELS, snapshot, sharedBrowser } = require('./main-window');

const browser = sharedBrowser();

const NOW = Date.parse('2026-10-14T09:00:01-04:00');
const MINUTE = 60000;
const day = (back) => new Date(Date.UTC(2026, 9, 14 - back)).toISOString().slice(0, 10);

const LANGUAGES = ['de', 'es', 'pt'];
const dictionaries = (() => {
  const window = {};
  for (const language of LANGUAGES) {
    vm.runInNewContext(fs.readFileSync(path.resolve(__dirname, `../../dist-ui/i18n-${language}.js`), 'utf8'), { window });
  }
  return window.TIRNEL_I18N;
})();

// Enough of everything that each view shows its lists, figures and history rather than its empty notes.
const STATE = snapshot({
  settings: {
    display_name: 'Ana', vocabulary: ['Tirnel', 'Kubernetes'], snippets: [{ trigger: 'my link', text: 'https://example.com/ana' }],
    private_mode: 'apps', private_apps: ['slack'],
  },
  usage: {
    words: 977,
    audio_seconds: 600,
    daily: Object.fromEntries([[0, 120], [1, 340], [3, 1517]].map(([back, words]) =>
      [day(back), { words, dictations: 9, seconds: words / 2, kinds: { email: words * 0.6, chat: words * 0.4 } }])),
  },
  history: [
    { at: NOW - 30 * 1000, app: 'outlook.exe', text: 'See you at noon.', raw: 'see you at noon', kind: 'dictation', words: 4 },
    { at: NOW - 40 * MINUTE, app: 'slack.exe', text: 'Shorter.', raw: 'make it shorter', kind: 'command', words: 1 },
    { at: NOW - 20 * 3600000, app: 'code.exe', text: 'Fix the parser.', raw: '', kind: 'dictation', words: 3 },
  ],
  localModels: MODELS.map((model) => ({ ...model, installed: model.id === 'base' })),
  styleRules: [{ key: 'oxford', label: 'Oxford comma' }],
});

// Every text the user reads on the current view: text shown, placeholders, tooltips, labels and
// the options of the selects shown; without what the user wrote, which is never translated, and
// the names of languages, which come from Intl in the interface language (tested with the
// translation layer).
const readTexts = (page) => page.evaluate(() => {
  const view = document.querySelector('section.view:not([hidden])');
  const own = (element) => !element.closest('[translate="no" i], script, style');
  const seen = [];
  const add = (text) => {
    const normal = String(text || '').replace(/\s+/g, ' ').trim();
    if (normal !== '') seen.push(normal);
  };
  const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (parent.closest('option, optgroup') || !own(parent)) continue;
    if (parent.checkVisibility({ visibilityProperty: true }) || parent.closest('.sr-only')) add(node.data);
  }
  const LANGUAGE_LISTS = ['language', 'translate-to', 'ui-language'];
  for (const element of view.querySelectorAll('[placeholder], [title], [aria-label], select')) {
    if (!own(element) || !element.checkVisibility({ visibilityProperty: true })) continue;
    for (const name of ['placeholder', 'title', 'aria-label']) add(element.getAttribute(name));
    if (element.tagName !== 'SELECT' || LANGUAGE_LISTS.includes(element.id)) continue;
    for (const option of element.querySelectorAll('option')) if (own(option)) add(option.textContent);
    for (const group of element.querySelectorAll('optgroup')) add(group.label);
  }
  return seen;
});

const VIEWS = ['home', 'dictionary', 'snippets', 'settings'];

// The texts of each view, with the interface in `language` and the session in American English.
async function textsOfViews(language) {
  const context = await h.openContext(browser(), {
    viewport: WINDOW, locale: 'en-US', storage: { 'ui-language': language },
    answers: { get_state: { value: STATE }, list_mics: { value: [] }, cloud_account: { value: { email: 'ana@example.com' } } },
  });
  const page = await h.openPage(context, 'index.html');
  await h.settle(page);
  const texts = {};
  for (const view of VIEWS) {
    await page.click(`button.nav[data-view="${view}"]`);
    await h.settle(page);
    texts[view] = await readTexts(page);
  }
  // The recording line of a shortcut row, and the toast of an offer to translate (naming the
  // language as the list does).
  await page.click('#shortcuts .row[data-action="dictate"] .keys-cell button');
  texts.recording = await page.evaluate(() => document.querySelector('#shortcuts .recording').textContent);
  await page.selectOption('#translate-to', 'Spanish');
  await h.settle(page);
  texts.toast = await page.evaluate(() => document.getElementById('toast').textContent);
  assert.deepEqual(page.errors, []);
  await context.close();
  return texts;
}

// Figures and placeholders reduced to one sign, so that "977 to 1,000", "977 to 1.000" and
// "{0} to {1}" read as the same words.
const wordsOf = (text) => text.replace(/\{\d\}|\d[\d.,]*/g, '#');
// Key caps of letter keys and weekday letters read as one letter in any language (the weekday
// letters are checked on their own below).
const isWords = (text) => (text.match(/\p{L}/gu) || []).length > 1;

const TRANSLATION_OFFERS = {
  de: 'Alles, was du diktierst, wird auf Spanisch geschrieben.',
  es: 'Todo lo que dictes se escribirá en Español.',
  pt: 'Tudo o que você ditar será escrito em Espanhol.',
};

describe('the translated main window', () => {
  let english;
  for (const language of LANGUAGES) {
    it(`leaves no English text in any view (${language}): each is translated or given as the same`, async () => {
      english = english || await textsOfViews('en');
      const shown = await textsOfViews(language);
      const dictionary = dictionaries[language];
      // A text that reads the same in both languages is given as such in the dictionary.
      const same = new Set(Object.entries(dictionary).filter(([key, value]) => key === value).map(([key]) => wordsOf(key)));
      const englishTexts = new Set([...Object.keys(dictionary), ...Object.values(english).flat()].map(wordsOf));
      const left = {};
      for (const [view, texts] of Object.entries(shown)) {
        const untranslated = [texts].flat().filter((text) => isWords(text) && englishTexts.has(wordsOf(text)) && !same.has(wordsOf(text)));
        if (untranslated.length > 0) left[view] = [...new Set(untranslated)];
      }
      assert.deepEqual(left, {});
      assert.equal(shown.toast, TRANSLATION_OFFERS[language]);
    });
  }

  it('writes counts, weekdays and times in German while the session is English', async () => {
    const context = await h.openContext(browser(), {
      viewport: WINDOW, locale: 'en-US', storage: { 'ui-language': 'de' },
      answers: { get_state: { value: STATE }, list_mics: { value: [] } },
    });
    const page = await h.openPage(context, 'index.html');
    await h.settle(page);
    await h.screenshot(page, 'main-home-de-session-en');
    const seen = await page.evaluate(() => ({
      next: document.getElementById('stat-next').textContent,
      week: document.getElementById('week-words').textContent,
      letters: Array.from(document.querySelectorAll('.wc-day')).map((letter) => letter.textContent).join(''),
      days: Array.from(document.querySelectorAll('#week-chart th')).map((cell) => cell.textContent).slice(-2),
      older: Array.from(document.querySelectorAll('#history time')).map((time) => time.textContent)[2],
      // The badge's ribbon shows the whole name within its band.
      ribbon: (() => {
        const ribbon = document.getElementById('archetype-badge-name');
        return [ribbon.textContent, ribbon.scrollWidth <= ribbon.clientWidth, ribbon.getBoundingClientRect().width <= 80.5];
      })(),
    }));
    assert.deepEqual(seen, {
      next: '23 bis 1.000',
      week: '1.977',
      letters: 'DFSSMDM',
      days: ['Dienstag', 'Mittwoch'],
      older: '13:00',
      ribbon: ['Der Posteingangsbändiger', true, true],
    });
    assert.deepEqual(page.errors, []);
    await context.close();
  });
});

describe('switching the interface language', () => {
  it('comes back on Settings in the new language, and untitled notes are named in it', async () => {
    const { note } = require('./notes-side');
    const { openView } = require('./main-window');
    const notes = [note({ at: NOW - 2 * 86400000, title: '' }), note({ at: NOW - 86400000, title: 'Untitled notes' })];
    const store = (list) => {
      window.__fake.answers.notes_list = { value: list.map((item) => ({ id: item.id, kind: 'meeting', title: item.title, seconds: 60, template: null, keep: false })) };
    };
    const page = await openView(browser(), { state: STATE, native: [store, notes] });
    await Promise.all([page.waitForEvent('load'), page.selectOption('#ui-language', 'de')]);
    await page.waitForFunction(() => document.querySelector('button.nav.active') !== null);
    await h.settle(page);
    assert.deepEqual(await page.evaluate(() => [document.querySelector('button.nav.active').dataset.view,
      document.getElementById('view-settings').hidden, document.querySelector('#view-settings h1').textContent]),
    ['settings', false, 'Einstellungen']);
    await page.click('button.nav[data-view="notes"]');
    await page.waitForFunction(() => document.querySelectorAll('#notes-list .note-card').length === 2);
    assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#notes-list .note-card b'), (title) => title.textContent)),
      ['Notizen ohne Titel', 'Notizen ohne Titel']);
    await page.close();
  });
});
