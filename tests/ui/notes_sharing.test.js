// An open note's share-link sheet, its follow-ups and its questions.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { sharedBrowser, text, texts, shown, toastShown, callsOf } = require('./main-window');
const { NOW, DAY, note, openNotes, until, openCard, hold, release } = require('./notes-side');

const browser = sharedBrowser();
const ID = NOW - 2 * DAY;

const toastSaid = (page) => until(page, () => document.getElementById('toast').classList.contains('show'));
const hideToast = (page) => page.clock.runFor(2200);
// What is on the clipboard: each text copied since the page loaded; `refuse` makes it fail.
const clipboard = (page, { refuse = false } = {}) => page.evaluate((no) => {
  window.__copied = [];
  navigator.clipboard.writeText = (value) => (no ? Promise.reject(new Error('denied')) : (window.__copied.push(value), Promise.resolve()));
}, refuse);
const copied = (page) => page.evaluate(() => window.__copied);

// A note opened from the list.
async function openOne(fields, options = {}) {
  const page = await openNotes(browser(), { notes: [note(fields)], ...options });
  await openCard(page, 0);
  await h.takeCalls(page);
  return page;
}

describe('sharing a note by link', () => {
  const sheet = (page) => page.evaluate(() => ({
    open: document.getElementById('link-dialog').open,
    row: !document.getElementById('link-row').hidden,
    off: !document.getElementById('link-off').hidden,
    link: document.getElementById('link-url').value,
    transcript: document.getElementById('link-transcript').checked,
    make: [document.getElementById('link-make').textContent, document.getElementById('link-make').disabled],
  }));
  const openSheet = async (page) => {
    await page.click('#note-link');
    await until(page, () => document.getElementById('link-dialog').open);
  };

  it('creates a link with the transcript, updates it without, and turns it off', async () => {
    const page = await openOne({});
    await clipboard(page);
    await openSheet(page);
    assert.deepEqual(await sheet(page), { open: true, row: false, off: false, link: '', transcript: false, make: ['Create link', false] });

    await page.click('#link-transcript');
    await page.click('#link-make');
    await until(page, () => document.getElementById('link-make').textContent === 'Update link');
    await toastSaid(page);
    assert.deepEqual(await callsOf(page, 'notes_share'), [{ id: ID, transcript: true }]);
    const first = 'https://share.tirnel.test/n/s1#key1';
    assert.deepEqual(await sheet(page), { open: true, row: true, off: true, link: first, transcript: true, make: ['Update link', false] });
    assert.deepEqual(await copied(page), [first]);
    assert.equal(await toastShown(page), 'Link copied');

    // Reopened, the sheet shows the link as stored.
    await page.click('#link-dialog button[value=""]');
    await openSheet(page);
    assert.deepEqual(await sheet(page), { open: true, row: true, off: true, link: first, transcript: true, make: ['Update link', false] });

    await page.click('#link-transcript');
    await page.click('#link-make');
    await until(page, () => document.getElementById('link-url').value !== 'https://share.tirnel.test/n/s1#key1');
    assert.deepEqual(await callsOf(page, 'notes_share'), [{ id: ID, transcript: false }]);
    assert.equal((await sheet(page)).link, 'https://share.tirnel.test/n/s2#key2');

    await page.click('#link-copy');
    await until(page, () => window.__copied.length === 3);
    assert.equal((await copied(page))[2], 'https://share.tirnel.test/n/s2#key2');

    await hideToast(page);
    await page.click('#link-off');
    await toastSaid(page);
    assert.equal(await toastShown(page), 'Link turned off');
    assert.deepEqual(await callsOf(page, 'notes_unshare'), [{ id: ID }]);
    assert.deepEqual(await sheet(page), { open: true, row: false, off: false, link: '', transcript: false, make: ['Create link', false] });
    await page.close();
  });

  it('shows the new link when copying it fails, without a toast', async () => {
    const page = await openOne({});
    await clipboard(page, { refuse: true });
    await openSheet(page);
    await page.click('#link-make');
    await until(page, () => document.getElementById('link-url').value !== '');
    await h.settle(page);
    assert.equal((await sheet(page)).link, 'https://share.tirnel.test/n/s1#key1');
    assert.equal(await toastShown(page), null);
    await page.close();
  });

  it('keeps the sheet as it was when sharing is refused, and the button usable', async () => {
    const page = await openOne({ notes: '' }, { answers: { notes_share: { error: 'Write the notes first, then share them.' } } });
    await openSheet(page);
    await hold(page, 'notes_share');
    await page.click('#link-make');
    assert.deepEqual((await sheet(page)).make, ['Create link', true]);
    await release(page, 'notes_share', { error: 'Write the notes first, then share them.' });
    await toastSaid(page);
    assert.equal(await toastShown(page), 'Write the notes first, then share them.');
    assert.deepEqual(await sheet(page), { open: true, row: false, off: false, link: '', transcript: false, make: ['Create link', false] });
    await page.close();
  });
});

describe('sharing a note into the workspace', () => {
  it('offers the open note to the workspace panel, which says when there is no workspace', async () => {
    const page = await openOne({}, { answers: { workspace_request: { value: { workspaces: [] } } } });
    await page.click('#note-share');
    await toastSaid(page);
    assert.equal(await toastShown(page), 'Create or join a workspace first.');
    assert.deepEqual(await callsOf(page, 'notes_get'), [{ id: ID }]);
    assert.equal(await page.isVisible('#view-workspace'), true);
    await page.close();
  });
});

describe('follow-ups', () => {
  const FOLLOWUPS = [
    { text: 'send the deck', mine: false, owner: 'Dana', date: '2026-10-16' },
    { text: 'send the pricing sheet', mine: true, date: '2026-10-16', time: '14:00' },
    { text: 'book the venue', mine: true, done: true },
    { text: 'quarterly review', mine: false, owner: 'Lee', date: '2026-10-20', time: '09:30', meeting: true },
    { text: 'call legal', mine: true, date: '2026-10-16', added: true },
    { text: 'someone reviews the draft', mine: false },
  ];
  const rows = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#note-followups-list > *')).map((part) =>
    (part.tagName === 'H3' ? part.textContent : Array.from(part.children).map((row) => ({
      className: row.className,
      text: row.querySelector('.fu-text').textContent,
      owner: row.querySelector('.fu-text b') ? row.querySelector('.fu-text b').textContent : null,
      ticked: row.querySelector('input').checked,
      when: row.querySelector('.fu-when') ? row.querySelector('.fu-when').textContent.replace(/\s/g, ' ') : null,
      calendar: row.querySelector('button') ? [row.querySelector('button').textContent, row.querySelector('button').disabled] : null,
    })))));

  it('shows no section for a note without follow-ups', async () => {
    for (const followups of [[], null]) {
      const page = await openOne({ followups });
      assert.equal(await shown(page, '#note-followups'), false);
      await page.close();
    }
  });

  it('lists the user\'s own first, then what others owe, with their days and calendar buttons', async () => {
    const page = await openOne({ followups: FOLLOWUPS });
    assert.deepEqual(await rows(page), [
      'Yours',
      [
        { className: 'mine', text: 'Send the pricing sheet', owner: null, ticked: false, when: 'Fri, Oct 16, 2:00 PM', calendar: ['Add to calendar', false] },
        { className: 'mine done', text: 'Book the venue', owner: null, ticked: true, when: null, calendar: null },
        { className: 'mine', text: 'Call legal', owner: null, ticked: false, when: 'Fri, Oct 16', calendar: ['Added to calendar', true] },
      ],
      'Waiting on others',
      [
        { className: '', text: 'Dana: send the deck', owner: 'Dana', ticked: false, when: 'Fri, Oct 16', calendar: null },
        { className: '', text: 'Lee: quarterly review', owner: 'Lee', ticked: false, when: 'Tue, Oct 20, 9:30 AM', calendar: ['Add to calendar', false] },
        { className: '', text: 'Someone reviews the draft', owner: null, ticked: false, when: null, calendar: null },
      ],
    ]);
    assert.equal(await shown(page, '#note-followups-copy'), true);
    await page.close();
  });

  it('shows a day it can\'t read as the writer gave it, and leaves out a time it can\'t read', async () => {
    const page = await openOne({ followups: [
      { text: 'send the deck', mine: true, date: 'next Friday' },
      { text: 'call Lee', mine: true, date: '2026-10-16', time: '2pm' },
    ] });
    assert.deepEqual((await rows(page))[1].map((row) => [row.text, row.when]),
      [['Send the deck', 'next Friday'], ['Call Lee', 'Fri, Oct 16']]);
    await page.close();
  });

  it('copies the user\'s open to-dos only, and hides the button without any of the user\'s', async () => {
    const page = await openOne({ followups: FOLLOWUPS });
    await clipboard(page);
    await page.click('#note-followups-copy');
    await toastSaid(page);
    assert.deepEqual((await copied(page)).map((value) => value.replace(/\s/g, ' ')),
      ['- Send the pricing sheet (Fri, Oct 16, 2:00 PM) - Call legal (Fri, Oct 16)']);
    assert.equal((await copied(page))[0].split('\n').length, 2);
    assert.equal(await toastShown(page), 'Copied');
    await page.close();

    const theirs = await openOne({ followups: FOLLOWUPS.filter((item) => !item.mine) });
    assert.deepEqual(await texts(theirs, '#note-followups-list h3'), ['Waiting on others']);
    assert.equal(await shown(theirs, '#note-followups-copy'), false);
    await theirs.close();
  });

  it('ticks an item off, and puts it back when the note refuses', async () => {
    const page = await openOne({ followups: FOLLOWUPS });
    const first = '#note-followups-list li:first-child';
    await page.click(`${first} input`);
    await until(page, (s) => document.querySelector(s).classList.contains('done'), first);
    assert.deepEqual(await callsOf(page, 'notes_followup'), [{ id: ID, index: 1, done: true }]);

    await h.answer(page, 'notes_followup', { error: 'That follow-up is gone.' });
    await page.click(`${first} input`);
    await toastSaid(page);
    assert.equal(await toastShown(page), 'That follow-up is gone.');
    assert.deepEqual(await page.evaluate((s) => [document.querySelector(`${s} input`).checked, document.querySelector(s).className], first),
      [true, 'mine done']);
    // The copy leaves out what was ticked here.
    await clipboard(page);
    await page.click('#note-followups-copy');
    await until(page, () => window.__copied.length === 1);
    assert.deepEqual((await copied(page))[0].replace(/\s/g, ' '), '- Call legal (Fri, Oct 16)');
    await page.close();
  });

  const additions = [
    ['a day and time, with the calendar\'s sentence', 0, { value: 'Added to Work calendar' },
      { title: 'Send the pricing sheet', date: '2026-10-16', end: null, location: '', notes: 'Pricing sync', start: '14:00' },
      'Added to Work calendar'],
    ['a day only, with no sentence', 1, { value: '' },
      { title: 'Send the pricing sheet', date: '2026-10-17', end: null, location: '', notes: 'Pricing sync' },
      'Added to your calendar'],
  ];
  for (const [name, index, outcome, event, toast] of additions) {
    it(`puts a follow-up on the calendar: ${name}`, async () => {
      const followups = [
        { text: 'send the pricing sheet', mine: true, date: '2026-10-16', time: '14:00' },
        { text: 'send the pricing sheet', mine: true, date: '2026-10-17' },
      ];
      const page = await openOne({ followups }, { answers: { calendar_add: outcome } });
      const button = `#note-followups-list li:nth-child(${index + 1}) button`;
      await page.click(button);
      await toastSaid(page);
      assert.equal(await toastShown(page), toast);
      const calls = (await h.takeCalls(page)).map(({ command, args }) => [command, args]);
      assert.deepEqual(calls, [['calendar_add', { event }], ['notes_followup', { id: ID, index, added: true }]]);
      assert.deepEqual(await page.evaluate((s) => [document.querySelector(s).textContent, document.querySelector(s).disabled], button),
        ['Added to calendar', true]);
      await page.close();
    });
  }

  it('enables the calendar button again when adding fails', async () => {
    const page = await openOne({ followups: FOLLOWUPS }, { answers: { calendar_add: { error: 'The calendar refused the event.' } } });
    await page.click('#note-followups-list li:first-child button');
    await toastSaid(page);
    assert.equal(await toastShown(page), 'The calendar refused the event.');
    assert.deepEqual(await page.evaluate(() => {
      const button = document.querySelector('#note-followups-list li:first-child button');
      return [button.textContent, button.disabled];
    }), ['Add to calendar', false]);
    assert.deepEqual(await callsOf(page, 'notes_followup'), []);
    await page.close();
  });
});

describe('questions', () => {
  const controls = (page) => page.evaluate(() =>
    [...document.querySelectorAll('#note-ask-chips button'), document.getElementById('note-ask-go'), document.getElementById('note-ask-input')]
      .map((control) => control.disabled));
  const qa = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#note-asks .note-qa')).map((item) => ({
    q: item.querySelector('.note-q').textContent,
    a: item.querySelector('.note-a').className === 'note-a pending' ? null
      : Array.from(item.querySelectorAll('.note-a-text > *')).map((part) => part.tagName.toLowerCase() + ':' + part.textContent),
  })));

  it('can\'t be asked about a note without a transcript', async () => {
    const page = await openOne({ lines: [] });
    assert.deepEqual(await controls(page), [true, true, true, true, true, true]);
    assert.equal(await text(page, '#note-ask-hint'), 'This note has no transcript to ask about.');
    await page.close();
  });

  it('shows the stored questions, waits for an answer with the controls off, then shows it in Markdown', async () => {
    const page = await openOne({ asks: [{ q: 'Who decides?', a: 'Dana.' }] });
    assert.equal(await text(page, '#note-ask-hint'), '');
    assert.deepEqual(await qa(page), [{ q: 'Who decides?', a: ['p:Dana.'] }]);
    await hold(page, 'notes_ask');
    await page.fill('#note-ask-input', '  What about pricing?  ');
    await page.press('#note-ask-input', 'Enter');
    await until(page, () => document.querySelectorAll('#note-asks .note-qa').length === 2);
    assert.deepEqual((await qa(page))[1], { q: 'What about pricing?', a: null });
    assert.equal(await text(page, '#note-asks .pending'), 'Thinking…');
    assert.deepEqual(await controls(page), [true, true, true, true, true, true]);
    assert.deepEqual(await callsOf(page, 'notes_ask'), [{ id: ID, question: 'What about pricing?' }]);
    await release(page, 'notes_ask', { value: { q: 'What about pricing?', a: '## Price\n- **40** seats\n- $12 each' } });
    await until(page, () => document.querySelector('#note-asks .pending') === null);
    assert.deepEqual((await qa(page))[1], { q: 'What about pricing?', a: ['h2:Price', 'ul:40 seats$12 each'] });
    assert.deepEqual(await controls(page), [false, false, false, false, false, false]);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('note-ask-input').value, document.activeElement.id]), ['', 'note-ask-input']);
    // Each answer copies its own Markdown.
    await clipboard(page);
    await page.click('#note-asks .note-qa:nth-child(2) .note-a-foot button');
    await until(page, () => window.__copied.length === 1);
    assert.deepEqual(await copied(page), ['## Price\n- **40** seats\n- $12 each']);
    await page.close();
  });

  it('sends a suggestion\'s question; a failure takes the waiting item away and keeps what was typed', async () => {
    const page = await openOne({}, { answers: { notes_ask: { error: 'Couldn\'t answer right now. Try again.' } } });
    await page.fill('#note-ask-input', 'draft');
    await page.click('#note-ask-chips button:nth-child(4)');
    await toastSaid(page);
    assert.deepEqual(await callsOf(page, 'notes_ask'), [{ id: ID, question: 'Turn the next steps into a checklist, grouped by owner.' }]);
    assert.equal(await toastShown(page), 'Couldn\'t answer right now. Try again.');
    assert.deepEqual(await qa(page), []);
    assert.deepEqual(await controls(page), [false, false, false, false, false, false]);
    assert.equal(await page.evaluate(() => document.getElementById('note-ask-input').value), 'draft');
    // A blank question sends nothing.
    await page.fill('#note-ask-input', '   ');
    await page.press('#note-ask-input', 'Enter');
    await h.settle(page);
    assert.deepEqual(await callsOf(page, 'notes_ask'), []);
    await page.close();
  });

  it('keeps an answer that arrives after another note was opened away from that note', async () => {
    const page = await openNotes(browser(), { notes: [note(), note({ at: NOW - 3 * DAY, title: 'Other', asks: [] })] });
    await openCard(page, 0);
    await hold(page, 'notes_ask');
    await page.fill('#note-ask-input', 'Who decides?');
    await page.press('#note-ask-input', 'Enter');
    await until(page, () => document.querySelector('#note-asks .pending') !== null);
    await page.click('#note-back');
    await until(page, () => document.querySelectorAll('.note-card').length === 2);
    await openCard(page, 1);
    assert.deepEqual(await qa(page), []);
    assert.deepEqual(await controls(page), [false, false, false, false, false, false]);
    // The native side stores the answer with the note it was asked about.
    await page.evaluate((id) => { window.__notes.get(id).asks = [{ q: 'Who decides?', a: 'Dana.' }]; }, ID);
    await release(page, 'notes_ask', { value: { q: 'Who decides?', a: 'Dana.' } });
    await h.settle(page);
    assert.deepEqual(await qa(page), []);
    await page.click('#note-back');
    await until(page, () => document.querySelectorAll('.note-card').length === 2);
    await openCard(page, 0);
    assert.deepEqual(await qa(page), [{ q: 'Who decides?', a: ['p:Dana.'] }]);
    await page.close();
  });
});
