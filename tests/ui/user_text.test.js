// What the user wrote, said or named is never run through the translation: texts that are
// entries of the dictionaries, put into every kind of user content, read the same in each
// interface language as in English.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { snapshot, sharedBrowser } = require('./main-window');
const { NOW, DAY, note, openNotes, until, openCard } = require('./notes-side');

const browser = sharedBrowser();

// Two match the dictionaries' patterns ("{0} to {1}", "{0} words"), three are whole entries;
// none of them is the interface's own text on the pages looked at.
const PHRASES = ['Road to launch', 'Room 4 words', 'Copied', 'Reminder removed', 'Got it, not learned'];
const [ROAD, ROOM, COPIED, REMOVED, GOT_IT] = PHRASES;

const STATE = snapshot({
  settings: { vocabulary: ['Tirnel', REMOVED], snippets: [{ trigger: COPIED, text: ROAD }] },
  history: [{ at: NOW - 60000, app: 'slack.exe', text: ROAD, raw: ROOM, kind: 'dictation', words: 3 }],
});
const OWN_TEMPLATE = { id: 'custom-1', name: ROOM, prompt: '## Points' };
const NOTE = note({
  at: NOW - 2 * DAY, title: ROAD, template: OWN_TEMPLATE, notes: `## ${ROOM}\n${COPIED}`,
  lines: [{ who: 'them', text: REMOVED, at: 0, speaker: 1 }], context: { attendees: '', typed: GOT_IT, event: '' },
});
const EVENT = { title: ROAD, start: NOW + 3 * 3600000, end: NOW + 4 * 3600000, attendees: [{ name: ROOM, email: 'r@acme.test' }], join_url: null };
const connected = { available: true, connected: true, write: false, email: 'ana@acme.test' };

function installWorkspace(names) {
  const [road, room, copied] = names;
  const script = {
    'GET /workspaces': { value: { workspaces: [{ id: 5, name: road }] } },
    'GET /workspaces/5/state': {
      value: {
        workspace: { name: road, role: 'owner' }, userId: 7, members: [{ id: 7, email: 'me@acme.test', role: 'owner' }], invites: [],
        resources: [{ id: 11, kind: 'account', name: copied, detail: room, version: 1, account_id: null },
          { id: 14, kind: 'template', name: room, detail: copied, version: 1, account_id: null }],
      },
    },
    'GET /workspaces/5/notes': { value: { notes: [{ id: 'n1', title: room, author: 'me@acme.test', created_at: '2026-10-01T10:00:00Z' }] } },
  };
  Object.defineProperty(window.__fake.answers, 'workspace_request', {
    configurable: true,
    get() {
      const { args } = window.__fake.calls[window.__fake.calls.length - 1];
      return script[`${args.method} ${args.path}`.split('?')[0]] || { error: 'unscripted' };
    },
  });
}

// How often each phrase stands in the page's texts: text, tooltips, labels and placeholders.
const counts = (page, phrases) => page.evaluate((wanted) => {
  const seen = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE) seen.push(node.data);
    else for (const name of ['title', 'aria-label', 'placeholder', 'label']) if (node.hasAttribute(name)) seen.push(node.getAttribute(name));
  }
  const all = seen.join('\n');
  return Object.fromEntries(wanted.map((phrase) => [phrase, all.split(phrase).length - 1]));
}, phrases);

const add = (total, more) => {
  for (const [phrase, count] of Object.entries(more)) total[phrase] = (total[phrase] || 0) + count;
};

// The phrases counted over the main window's views holding user content.
async function mainWindowCounts(language) {
  const page = await openNotes(browser(), {
    notes: [NOTE], state: STATE, view: 'notes',
    storage: { 'ui-language': language, 'note-templates': JSON.stringify([OWN_TEMPLATE]), 'note-template': OWN_TEMPLATE.id },
    answers: {
      calendar_status: { value: { google: connected } }, calendar_upcoming: { value: [EVENT] },
      cloud_account: { value: { email: 'me@acme.test', workspace: null } },
    },
  });
  const total = {};
  await until(page, () => !document.getElementById('upcoming').hidden);
  add(total, await counts(page, PHRASES));
  await openCard(page, 0);
  add(total, await counts(page, PHRASES));
  for (const view of ['home', 'dictionary', 'snippets']) {
    await page.click(`button.nav[data-view="${view}"]`);
    await h.settle(page);
    if (view === 'home') await page.click('#history .meta-btn');
    add(total, await counts(page, PHRASES));
  }
  await page.evaluate(installWorkspace, PHRASES);
  await page.click('button.nav[data-view="workspace"]');
  await until(page, (room) => document.getElementById('workspace-root').textContent.includes(room), ROOM);
  await h.settle(page);
  add(total, await counts(page, PHRASES));
  await page.close();
  return total;
}

// The browser draws no tooltip into a screenshot: the caption's tooltip is copied into a box
// above the bar, as the desktop shows it on hover.
async function tooltipScreenshot(page, name) {
  await page.evaluate(() => {
    const tip = document.createElement('pre');
    tip.translate = false;
    tip.textContent = document.getElementById('text').title;
    tip.style.cssText = 'position:fixed;left:170px;top:8px;margin:0;padding:6px 9px;font:12px sans-serif;'
      + 'color:#222;background:#fffff0;border:1px solid #999;border-radius:3px';
    document.body.append(tip);
  });
  await h.screenshot(page, name);
  await page.evaluate(() => document.querySelector('body > pre').remove());
}

async function pillCounts(language) {
  const context = await h.openContext(browser(), { storage: { 'ui-language': language }, viewport: { width: 640, height: 200 } });
  const page = await h.openPage(context);
  const total = {};
  const updates = [
    { state: 'event', id: 1, event: { title: ROAD, date: '2026-10-15', start: '12:00', end: '13:00', location: ROOM, notes: COPIED } },
    { state: 'reminder', id: 2, text: REMOVED },
    { state: 'meeting', id: 3, title: GOT_IT, app: 'Zoom' },
    { state: 'learned', word: ROOM },
    { state: 'learned', rule: ROAD, ruleKey: 'r' },
    { state: 'listening', text: COPIED },
  ];
  for (const update of updates) {
    await h.pill(page, update);
    add(total, await counts(page, PHRASES));
    if (update.state === 'event' && language === 'de') await tooltipScreenshot(page, 'pill-event-tooltip-de');
  }
  assert.deepEqual(page.errors, []);
  await context.close();
  return total;
}

describe('user content in a translated interface', () => {
  let english;
  for (const language of ['de', 'es', 'pt']) {
    it(`reads as it was written (${language})`, async () => {
      english = english || { main: await mainWindowCounts('en'), pill: await pillCounts('en') };
      // Every phrase is one the dictionary would change, and each was put in several places.
      for (const phrase of PHRASES) assert.ok(english.main[phrase] + english.pill[phrase] >= 3, phrase);
      assert.deepEqual({ main: await mainWindowCounts(language), pill: await pillCounts(language) }, english);
    });
  }
});

describe('note template groups', () => {
  const GROUPS = { de: ['Firma', 'Deine'], es: ['Empresa', 'Tuyas'], pt: ['Empresa', 'Seus'] };
  for (const [language, [company, yours]] of Object.entries(GROUPS)) {
    it(`name the company's and the user's own groups in the interface language, their templates as named (${language})`, async () => {
      const page = await openNotes(browser(), {
        storage: { 'ui-language': language, 'note-templates': JSON.stringify([{ id: 'custom-1', name: COPIED, prompt: 'x' }]) },
      });
      await page.evaluate((name) => {
        workspaceTemplates = [{ id: 'workspace-1-1', name, prompt: 'x', group: 'Company' }];
        fillTemplateSelect(document.getElementById('note-template'), 'meeting');
      }, REMOVED);
      await h.settle(page);
      const groups = await page.evaluate(() => Array.from(document.querySelectorAll('#note-template optgroup')).slice(-2)
        .map((group) => [group.label, ...Array.from(group.children, (option) => option.textContent)]));
      assert.deepEqual(groups, [[company, REMOVED], [yours, COPIED]]);
      await page.close();
    });
  }
});
