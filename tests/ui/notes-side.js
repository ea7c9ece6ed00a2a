// The meeting store of the native side for the Notes view's tests: notes_list, notes_get,
// notes_keep, notes_delete, notes_share and notes_unshare answer from a set of notes held in the
// page, by the id each call names, as the native commands do. An answer the test scripts
// itself wins over the store.
'use strict';
const h = require('./harness');
const { snapshot, openView } = require('./main-window');

// Wednesday 2026-10-14, 09:00:01 in New York: the pinned page clock.
const NOW = Date.parse('2026-10-14T09:00:01-04:00');
const MINUTE = 60000;
const DAY = 86400000;

function noteStore(notes) {
  const store = new Map(notes.map((note) => [note.id, note]));
  const answers = window.__fake.answers;
  // The bridge records a call before it looks up the answer: the last call is this one.
  const args = () => window.__fake.calls[window.__fake.calls.length - 1].args;
  // The route's answer for the note the call names, or the native refusal when it is gone.
  const onNote = (act) => () => (store.has(args().id) ? act(store.get(args().id), args())
    : Promise.reject('That note is gone.'));
  let shares = 0;
  const routes = {
    notes_list: () => Array.from(store.values()).sort((a, b) => b.id - a.id).map((note) => ({
      id: note.id, kind: note.kind, title: note.title, seconds: note.seconds,
      template: note.template ? note.template.name : null, keep: note.keep,
    })),
    notes_get: onNote((note) => JSON.parse(JSON.stringify(note))),
    notes_keep: onNote((note, { keep }) => { note.keep = keep; return null; }),
    notes_delete: onNote((note) => { store.delete(note.id); return null; }),
    // Each share is a new link; the earlier one stops working.
    notes_share: onNote((note, { transcript }) => {
      shares += 1;
      const link = `https://share.tirnel.test/n/s${shares}#key${shares}`;
      note.share = { id: `s${shares}`, link, transcript };
      return link;
    }),
    notes_unshare: onNote((note) => { note.share = null; return null; }),
  };
  for (const [command, route] of Object.entries(routes)) {
    if (!(command in answers)) answers[command] = { get value() { return route(); } };
  }
  window.__notes = store;
}

// A stored note with the fields the interface reads; `at` is its creation time.
function note({ at = NOW - 2 * DAY, ...rest } = {}) {
  return {
    id: at, kind: 'meeting', title: 'Pricing sync', seconds: 1800,
    template: { id: 'meeting', name: 'Meeting notes', prompt: 'x' },
    lines: [{ who: 'me', text: 'Hello there.', at: 0 }, { who: 'them', text: 'Hi.', at: 1000, speaker: 1 }],
    notes: '## Summary\nWe agreed on **pricing**.', permit: 'permit-1',
    context: { attendees: '', typed: '', event: '' }, keep: false, asks: [], share: null, followups: [],
    ...rest,
  };
}

// The main window on the Notes view over these notes.
async function openNotes(browser, { notes = [], answers = {}, state = snapshot(), storage, locale, view = 'notes' } = {}) {
  const page = await openView(browser, { state, answers, storage, locale, view, native: [noteStore, notes] });
  await until(page, () => !document.querySelector('#notes-list').hidden);
  await h.settle(page);
  await h.takeCalls(page);
  return page;
}

// Waits for the condition in the page, with a deadline.
const until = (page, condition, arg) => page.waitForFunction(condition, arg, { timeout: 15000 });

const cards = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#notes-list .note-card'))
  .map((card) => Array.from(card.children).map((part) => part.textContent)));

const openCard = async (page, index) => {
  await page.click(`#notes-list .note-card:nth-child(${index + 1})`);
  await until(page, () => !document.querySelector('#note-view').hidden);
  await h.settle(page);
};

// A command whose answers the test gives later: each call waits, and `release(page, command,
// outcome)` settles the oldest waiting one, or the newest with `newest`.
const hold = (page, command) => page.evaluate((c) => {
  window.__held = window.__held || {};
  window.__held[c] = [];
  window.__fake.answers[c] = {
    get value() {
      return new Promise((resolve, reject) => { window.__held[c].push({ resolve, reject }); });
    },
  };
}, command);
const release = (page, command, { value, error, newest = false }) => page.evaluate(([c, v, e, last]) => {
  const waiting = last ? window.__held[c].pop() : window.__held[c].shift();
  if (e !== null) waiting.reject(e);
  else waiting.resolve(v);
}, [command, value === undefined ? null : value, error === undefined ? null : error, newest]);

module.exports = { NOW, MINUTE, DAY, note, openNotes, until, cards, openCard, hold, release };
