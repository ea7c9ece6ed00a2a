'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let browser;
before(async () => { browser = await h.launch(); });
after(async () => { await browser.close(); });

async function fixture(options) {
  const context = await h.openContext(browser, options);
  const page = await h.openPage(context, 'fixtures/translate.html');
  return { context, page };
}
const texts = (page, ids) => page.evaluate((list) => Object.fromEntries(list.map((id) => [id,
  document.getElementById(id).textContent])), ids);
const options = (page, id) => page.evaluate((select) =>
  Array.from(document.querySelectorAll(`#${select} option`)).map((option) => option.textContent), id);

describe('choosing the language', () => {
  const cases = [
    [{ locale: 'de-DE' }, 'de'],
    [{ locale: 'pt-PT' }, 'pt'],
    [{ locale: 'es-MX' }, 'es'],
    [{ locale: 'fr-FR' }, 'en'],
    [{ locale: 'fr-FR', storage: { 'ui-language': 'auto' } }, 'en'],
    [{ locale: 'en-US', storage: { 'ui-language': 'de' } }, 'de'],
    [{ locale: 'de-DE', storage: { 'ui-language': 'en' } }, 'en'],
    [{ locale: 'de-DE', storage: { 'ui-language': 'fr' } }, 'en'],
  ];
  it('takes the stored choice, else the webview\'s language, and English without a dictionary', async () => {
    for (const [settings, language] of cases) {
      const { context, page } = await fixture(settings);
      const seen = await page.evaluate(() => [window.uiLanguage, document.documentElement.lang, window.fixture.languageAtStart]);
      assert.deepEqual(seen, [language, language, language], JSON.stringify(settings));
      await context.close();
    }
  });

  it('leaves an English page as written', async () => {
    const { context, page } = await fixture({ locale: 'en-US' });
    assert.equal(await page.evaluate(() => window.t('Hide')), 'Hide');
    assert.deepEqual(await options(page, 'ui-language'), ['Automatic', 'English', 'Español', 'Deutsch', 'Português (Brasil)']);
    assert.deepEqual(await texts(page, ['count', 'split']), { count: '42 words', split: 'Click in the box,\n      hold' });
    await context.close();
  });
});

describe('a German page', () => {
  let context;
  let page;
  before(async () => ({ context, page } = await fixture({ locale: 'de-DE', timezoneId: 'Europe/Berlin' })));
  after(() => context.close());

  it('translates texts by their normalised key and keeps the white space around them', async () => {
    assert.deepEqual(await texts(page, ['spaced', 'split', 'count', 'filled-one', 'filled-many', 'lower', 'straight',
      'curly', 'shaped', 'native-known', 'native-unknown', 'built']), {
      spaced: '  Vorlage speichern\n',
      split: 'Klick in das Feld, halte',
      count: '42 Wörter',
      'filled-one': '✓ 1 Feld ausgefüllt',
      'filled-many': '✓ 3 Felder ausgefüllt',
      lower: 'home',
      straight: 'Knows where you\'re typing',
      curly: 'Weiß, wo du tippst',
      shaped: 'Alles, was du diktierst, wird auf Spanish geschrieben.',
      'native-known': 'Tirnel ist nicht erreichbar. Prüf deine Verbindung.',
      'native-unknown': 'Something went wrong. Try again.',
      built: 'Ausblenden',
    });
  });

  it('looks up each text between elements on its own', async () => {
    const nodes = await page.evaluate(() => Array.from(document.getElementById('sentence').childNodes)
      .map((node) => node.textContent));
    assert.deepEqual(nodes, ['Klick in das Feld, halte', 'Strg + Win', ', und sag zum Beispiel', 'Home']);
  });

  it('never touches excluded containers, the head, form values or other attributes', async () => {
    const seen = await page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      return {
        title: document.title,
        user: $('kept-user').textContent,
        code: $('kept-code').textContent,
        area: [$('kept-area').value, $('kept-area').getAttribute('placeholder')],
        field: [$('field').value, $('field').getAttribute('placeholder'), $('field').title, $('field').dataset.label],
        alt: $('picture').alt,
        values: Array.from($('translate-to').options).map((option) => option.value),
      };
    });
    assert.deepEqual(seen, {
      title: 'Home',
      user: 'Home',
      code: 'Home',
      area: ['Home', 'Search'],
      field: ['Home', 'Suchen', 'Ausblenden', 'Hide'],
      alt: 'Home',
      values: ['', 'English', 'Spanish (Latin America)', 'Chinese (Simplified)'],
    });
  });

  it('translates what scripts add or change later, but not in excluded places', async () => {
    await page.evaluate(() => {
      const later = document.getElementById('later');
      const added = document.createElement('button');
      added.id = 'added';
      added.textContent = 'Copy text';
      added.setAttribute('aria-label', 'Close');
      later.append(added);
      document.getElementById('built').firstChild.data = 'Reminder removed';
      document.getElementById('field').setAttribute('title', 'Skip');
      document.getElementById('field').setAttribute('data-label', 'Skip');
      document.getElementById('picture').alt = 'Skip';
      const user = document.createElement('b');
      user.translate = false;
      user.textContent = 'Copy text';
      later.append(user);
    });
    await h.settle(page);
    const seen = await page.evaluate(() => ({
      added: [document.getElementById('added').textContent, document.getElementById('added').getAttribute('aria-label')],
      changed: document.getElementById('built').textContent,
      title: document.getElementById('field').title,
      data: document.getElementById('field').dataset.label,
      alt: document.getElementById('picture').alt,
      user: document.querySelector('#later b').textContent,
    }));
    assert.deepEqual(seen, {
      added: ['Text kopieren', 'Schließen'],
      changed: 'Erinnerung entfernt',
      title: 'Überspringen',
      data: 'Skip',
      alt: 'Skip',
      user: 'Copy text',
    });
  });

  it('names languages in the interface language and keeps the English names aside', async () => {
    assert.deepEqual(await options(page, 'language'),
      ['Automatisch erkennen (Mix aus 10 großen Sprachen)', 'Englisch', 'Deutsch', 'Portugiesisch (Brasilien)',
        'Spanisch (Lateinamerika)']);
    assert.deepEqual(await options(page, 'translate-to'), ['Aus', 'Englisch', 'Spanisch (Lateinamerika)',
      'Chinesisch (vereinfacht)']);
    assert.deepEqual(await options(page, 'ui-language'),
      ['Automatisch', 'Englisch', 'Spanisch', 'Deutsch', 'Portugiesisch (Brasilien)']);
    const english = await page.evaluate(() => Array.from(document.querySelectorAll('#translate-to option'))
      .map((option) => option.dataset.en || null));
    assert.deepEqual(english, [null, 'English', 'Spanish (Latin America)', 'Chinese (Simplified)']);
  });

  it('tells native sentences that share the lead-in "Couldn\'t save" apart by the longer pattern', async () => {
    const sentences = [
      ['Couldn\'t save /tmp/a.md: No space left on device', '/tmp/a.md konnte nicht gespeichert werden: No space left on device'],
      ['Couldn\'t save a.md: every numbered name is taken in /tmp', 'a.md konnte nicht gespeichert werden: In /tmp sind alle nummerierten Namen vergeben'],
      ['Couldn\'t save session in the keyring: The name is not activatable.',
        'session konnte nicht im Schlüsselbund gespeichert werden: The name is not activatable.'],
      ['Couldn\'t save the reminder: Permission denied.', 'Die Erinnerung konnte nicht gespeichert werden: Permission denied.'],
      ['Couldn\'t save: Disk full', 'Speichern fehlgeschlagen: Disk full'],
    ];
    const seen = await page.evaluate((list) => list.map(([english]) => t(english)), sentences);
    assert.deepEqual(seen, sentences.map(([, german]) => german));
  });

  it('gives scripts t for texts that never reach an element', async () => {
    const seen = await page.evaluate(() => [window.fixture.tAtStart, t('  Hide '), t('Sat 10:00 to 11:00'), t(42), t('   ')]);
    assert.deepEqual(seen, ['Ausblenden', '  Ausblenden ', 'Sat 10:00 bis 11:00', 42, '   ']);
  });
});

describe('other dictionaries', () => {
  it('prefers the longer pattern in Spanish and keeps the product name in Portuguese', async () => {
    let { context, page } = await fixture({ locale: 'es-419' });
    assert.deepEqual(await texts(page, ['on-screen']), { 'on-screen': 'No encontré "Post" en la pantalla.' });
    assert.equal(await page.evaluate(() => t('Couldn\'t find Slack.')), 'No encontré Slack.');
    await context.close();
    ({ context, page } = await fixture({ locale: 'pt-BR' }));
    assert.equal(await page.evaluate(() => t('Just talk. Tirnel types.')), 'É só falar. O Tirnel digita.');
    await context.close();
  });
});
