// The Notes view over the native meeting store: the list, one open note and its actions.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { snapshot, sharedBrowser, text, texts, shown, toastShown, callsOf, takeCommands } = require('./main-window');
const { NOW, MINUTE, DAY, note, openNotes, until, cards, openCard, hold, release } = require('./notes-side');

const browser = sharedBrowser();

const noteViewShown = (page) => page.evaluate(() => !document.querySelector('#note-view').hidden);
const listShown = (page) => page.evaluate(() => !document.querySelector('#notes-list').hidden);

describe('notes list', () => {
  it('shows one card per note, newest first: title or fallback, time, clock, kind and the kept badge', async () => {
    const page = await openNotes(browser(), {
      notes: [
        note({ at: NOW - 2 * DAY, title: 'Pricing sync', seconds: 4500, keep: true }),
        note({ at: NOW - 3 * DAY, title: '', seconds: 59.9, kind: 'thinking' }),
        note({ at: NOW - 4 * DAY, title: 'board.mp3', seconds: 3599, kind: 'upload' }),
        note({ at: NOW - 5 * DAY, title: 'Retro', template: { id: 'custom-1', name: 'Weekly sync', prompt: 'x' } }),
        note({ at: NOW - 6 * DAY, title: 'Old', seconds: 0, template: null }),
      ],
    });
    assert.deepEqual(await cards(page), [
      ['Pricing sync', 'Oct 12, 9:00 AM · 75:00 · Meeting notes', 'Kept'],
      ['Untitled notes', 'Oct 11, 9:00 AM · 0:59 · Thinking out loud'],
      ['board.mp3', 'Oct 10, 9:00 AM · 59:59 · Uploaded recording'],
      ['Retro', 'Oct 9, 9:00 AM · 30:00 · Weekly sync'],
      ['Old', 'Oct 8, 9:00 AM · 0:00 · Meeting'],
    ]);
    assert.equal(await shown(page, '#notes-list-head'), true);
    await page.close();
  });

  // Cards below the fold are not laid out; an accessibility client still finds each by its name.
  it('names every card for accessibility clients, drawn or not, in the interface language', async () => {
    const notes = Array.from({ length: 40 }, (_, index) => note({
      at: NOW - (index + 1) * 30 * MINUTE, title: index === 39 ? '' : `Meeting ${index}`, keep: index === 39,
    }));
    const cases = [
      ['en', 'Meeting 0, Oct 14, 8:30 AM · 30:00 · Meeting notes', 'Untitled notes, Oct 13, 1:00 PM · 30:00 · Meeting notes, Kept'],
      ['de', 'Meeting 0, 14. Okt., 8:30 · 30:00 · Meeting-Notizen', 'Notizen ohne Titel, 13. Okt., 13:00 · 30:00 · Meeting-Notizen, Behalten'],
    ];
    for (const [language, first, last] of cases) {
      const page = await openNotes(browser(), { notes, storage: { 'ui-language': language } });
      const cdp = await page.context().newCDPSession(page);
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      const names = await page.evaluate(() => Array.from(document.querySelectorAll('.note-card'), (card) => card.getAttribute('aria-label')));
      const buttons = new Set(nodes.filter((node) => node.role && node.role.value === 'button').map((node) => node.name && node.name.value));
      assert.equal(names.length, 40);
      assert.deepEqual([names[0], names[39]], [first, last], language);
      for (const name of names) assert.ok(buttons.has(name), `${language}: no button named ${name}`);
      await page.close();
    }
  });

  const heads = [
    ['no notes', [], null, false],
    ['notes and nothing recording', [note()], null, true],
    ['a recording running', [note()], { kind: 'meeting', elapsed: 5, lines: [] }, false],
  ];
  for (const [name, notes, status, head] of heads) {
    it(`shows the list head ("Your meetings", "Export all") only with notes and no recording: ${name}`, async () => {
      const page = await openNotes(browser(), { notes, answers: { notes_status: { value: status } } });
      assert.equal(await shown(page, '#notes-list-head'), head);
      assert.equal((await cards(page)).length, notes.length);
      assert.equal(await shown(page, '#notes-start'), status === null);
      assert.equal(await shown(page, '#notes-live'), status !== null);
      await page.close();
    });
  }

  it('synchronises once per page load and renders again on "notes-synced" only while the list is on screen', async () => {
    const page = await openNotes(browser(), { notes: [note()], view: null, answers: { notes_sync: { error: 'offline' } } });
    const syncs = async () => (await h.takeCalls(page)).filter((call) => call.command === 'notes_sync').length;
    for (let round = 0; round < 2; round += 1) {
      await page.click('button.nav[data-view="notes"]');
      await until(page, () => document.querySelectorAll('.note-card').length === 1);
    }
    assert.equal(await syncs(), 1);
    const lists = async () => (await h.takeCalls(page)).filter((call) => call.command === 'notes_list').length;
    await h.emit(page, 'notes-synced', 3);
    await until(page, () => window.__fake.calls.some((call) => call.command === 'notes_list'));
    assert.equal(await lists(), 1);
    await openCard(page, 0);
    await h.takeCalls(page);
    await h.emit(page, 'notes-synced', 1);
    await page.click('button.nav[data-view="home"]');
    await h.emit(page, 'notes-synced', 1);
    await h.settle(page);
    assert.equal(await lists(), 0);
    // A failed synchronisation is only written to the console.
    assert.equal(await toastShown(page), null);
    await page.close();
  });

  const exports = [
    [{ value: { count: 0, folder: 'x' } }, 'Exported 0 meetings to Documents › Tirnel Notes'],
    [{ value: { count: 1, folder: 'x' } }, 'Exported 1 meeting to Documents › Tirnel Notes'],
    [{ value: { count: 2000, folder: 'x' } }, 'Exported 2,000 meetings to Documents › Tirnel Notes'],
    [{ error: 'The disk is full.' }, 'The disk is full.'],
  ];
  for (const [[outcome, toast], button] of exports.map((row, index) => [row, index % 2 ? '#settings-export-all' : '#notes-export-all'])) {
    it(`exports everything after a synchronisation whose failure is ignored, from ${button}: ${toast}`, async () => {
      const page = await openNotes(browser(), {
        notes: [note()], answers: { notes_sync: { error: 'offline' }, notes_export_all: outcome },
      });
      if (button === '#settings-export-all') await page.click('button.nav[data-view="settings"]');
      await h.takeCalls(page);
      await page.click(button);
      await until(page, () => document.getElementById('toast').classList.contains('show'));
      assert.deepEqual((await takeCommands(page)).map((call) => call.command), ['notes_sync', 'notes_export_all']);
      assert.equal(await toastShown(page), toast);
      await page.close();
    });
  }
});

describe('an open note', () => {
  it('shows its meta line, notes, typed notes and transcript, and hides the list and start area', async () => {
    const page = await openNotes(browser(), {
      notes: [note({
        at: Date.parse('2026-10-12T14:05:00-04:00'), seconds: 4500.7,
        context: { attendees: 'Dana', typed: '  call Dana back\nabout seats  ', event: '' },
        lines: [
          { who: 'me', text: 'Hello.', at: 0 },
          { who: 'them', text: 'Zero.', at: 1, speaker: 0 },
          { who: 'them', text: 'None.', at: 2 },
          { who: 'them', text: 'Two.', at: 3, speaker: 2 },
        ],
      })],
    });
    await openCard(page, 0);
    assert.equal(await listShown(page), false);
    assert.equal(await shown(page, '#notes-list-head'), false);
    assert.equal(await shown(page, '#notes-start'), false);
    assert.equal(await text(page, '#note-meta'),
      'Mon, Oct 12, 2:05 PM · 75:00 · Meeting notes · Removed Jan 10, 2027 unless kept');
    assert.deepEqual(await texts(page, '#note-body > *'), ['Summary', 'We agreed on pricing.']);
    assert.equal(await text(page, '#note-mine'), 'call Dana back\nabout seats');
    assert.equal(await shown(page, '#note-mine-wrap'), true);
    assert.deepEqual(await texts(page, '#note-transcript p'), ['Me Hello.', 'Them Zero.', 'Them None.', 'Speaker 2 Two.']);
    assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#note-transcript b')).map((b) => b.className)),
      ['me', 'them', 'them', 'them']);
    await page.click('#note-back');
    await until(page, () => !document.querySelector('#notes-list').hidden);
    assert.equal(await noteViewShown(page), false);
    assert.equal(await shown(page, '#notes-start'), true);
    await page.close();
  });

  const removals = [
    ['90 days by default, into next year, with the year', {}, NOW - 2 * DAY, 'Removed Jan 10, 2027 unless kept'],
    ['a missing or 0 setting counts as 90', { notes_days: 0 }, NOW - 2 * DAY, 'Removed Jan 10, 2027 unless kept'],
    ['30 days, in this year, without the year', { notes_days: 30 }, NOW - 2 * DAY, 'Removed Nov 11 unless kept'],
    ['a note from last year removed this year', { notes_days: 365 }, Date.parse('2025-12-01T12:00:00-05:00'), 'Removed Dec 1 unless kept'],
  ];
  for (const [name, settings, at, expected] of removals) {
    it(`gives the removal date: ${name}`, async () => {
      const page = await openNotes(browser(), { notes: [note({ at })], state: snapshot({ settings }) });
      await openCard(page, 0);
      assert.equal(await text(page, '#note-meta span:last-child'), expected);
      await page.close();
    });
  }

  it('keeps and lets go on the keep button; a refused keep changes nothing', async () => {
    const page = await openNotes(browser(), { notes: [note()] });
    await openCard(page, 0);
    const keep = () => page.evaluate(() => {
      const button = document.getElementById('note-keep');
      return [button.textContent, button.getAttribute('aria-pressed'), document.querySelector('#note-meta span:last-child').textContent];
    });
    assert.deepEqual(await keep(), ['Keep', 'false', 'Removed Jan 10, 2027 unless kept']);
    await page.click('#note-keep');
    await until(page, () => document.getElementById('note-keep').textContent === 'Don\'t keep');
    assert.deepEqual(await keep(), ['Don\'t keep', 'true', 'Kept until you delete it']);
    assert.deepEqual(await callsOf(page, 'notes_keep'), [{ id: NOW - 2 * DAY, keep: true }]);
    await h.answer(page, 'notes_keep', { error: 'That note is gone.' });
    await page.click('#note-keep');
    await until(page, () => document.getElementById('toast').classList.contains('show'));
    assert.equal(await toastShown(page), 'That note is gone.');
    assert.deepEqual(await keep(), ['Don\'t keep', 'true', 'Kept until you delete it']);
    await page.close();
  });

  it('shows what was stored when Keep is clicked twice before the first answer', async () => {
    const page = await openNotes(browser(), { notes: [note()] });
    await openCard(page, 0);
    await hold(page, 'notes_keep');
    await page.click('#note-keep');
    await page.click('#note-keep');
    await release(page, 'notes_keep', { value: null });
    await release(page, 'notes_keep', { value: null });
    await h.settle(page);
    const sent = (await callsOf(page, 'notes_keep')).map((call) => call.keep);
    assert.equal(await text(page, '#note-keep'), sent[sent.length - 1] ? 'Don\'t keep' : 'Keep');
    await page.close();
  });

  const rewrites = [
    ['fresh: a permit and within 7 days of the recording\'s end', { at: NOW - 7 * DAY + 31 * MINUTE, seconds: 1800 }, true],
    ['no permit', { permit: undefined }, false],
    ['an empty permit', { permit: '' }, false],
    ['over 7 days after the recording ended', { at: NOW - 7 * DAY - 31 * MINUTE, seconds: 1800 }, false],
  ];
  for (const [name, fields, enabled] of rewrites) {
    it(`enables Rewrite only for a fresh note: ${name}`, async () => {
      const page = await openNotes(browser(), { notes: [note(fields)] });
      await openCard(page, 0);
      const button = await page.evaluate(() => [document.getElementById('note-rewrite').disabled, document.getElementById('note-rewrite').title]);
      assert.deepEqual(button, enabled ? [false, ''] : [true, 'Notes can be rewritten for a week after recording.']);
      await page.close();
    });
  }

  it('says nothing of untranscribed audio for a note heard whole', async () => {
    const page = await openNotes(browser(), { notes: [note()] });
    await openCard(page, 0);
    assert.equal(await shown(page, '#note-untranscribed'), false);
    await page.close();
  });

  const unheard = [
    ['one channel', { untranscribed: 125, untranscribed_why: 'Tirnel stopped answering.' },
      '2:05 of the recording couldn\'t be transcribed: Tirnel stopped answering.'],
    ['both sides alike', { untranscribed: 60, untranscribed_me: 60, untranscribed_them: 60, untranscribed_why: 'That audio couldn\'t be read.' },
      '1:00 of the recording couldn\'t be transcribed: That audio couldn\'t be read.'],
    ['only the others', { untranscribed: 43, untranscribed_them: 43, untranscribed_why: 'Tirnel stopped answering.' },
      '0:43 of what the others said couldn\'t be transcribed: Tirnel stopped answering.'],
    ['only the microphone', { untranscribed: 43, untranscribed_me: 43, untranscribed_why: 'Tirnel stopped answering.' },
      '0:43 of what you said couldn\'t be transcribed: Tirnel stopped answering.'],
    ['each side its own', { untranscribed: 103, untranscribed_me: 60, untranscribed_them: 103, untranscribed_why: 'Tirnel stopped answering.' },
      '1:00 of what you said and 1:43 of what the others said couldn\'t be transcribed: Tirnel stopped answering.'],
    ['a note that gives no reason', { untranscribed: 30 }, '0:30 of the recording couldn\'t be transcribed.'],
  ];
  for (const [name, fields, said] of unheard) {
    it(`says how much went untranscribed and why: ${name}`, async () => {
      const page = await openNotes(browser(), { notes: [note(fields)] });
      await openCard(page, 0);
      assert.equal(await text(page, '#note-untranscribed'), said);
      assert.equal(await shown(page, '#note-untranscribed'), true);
      await page.close();
    });
  }

  it('translates the count and a reason it knows, and keeps the service\'s own reason as it came', async () => {
    const cases = [
      [{ untranscribed: 43, untranscribed_them: 43, untranscribed_why: 'Tirnel stopped answering.' },
        '0:43 von dem, was die anderen gesagt haben, konnten nicht transkribiert werden: Tirnel hat nicht mehr geantwortet.'],
      [{ untranscribed: 60, untranscribed_why: 'That audio couldn\'t be read.' },
        '1:00 der Aufnahme konnten nicht transkribiert werden: That audio couldn\'t be read.'],
    ];
    for (const [fields, said] of cases) {
      const page = await openNotes(browser(), { notes: [note(fields)], storage: { 'ui-language': 'de' } });
      await openCard(page, 0);
      await h.settle(page);
      assert.equal(await text(page, '#note-untranscribed'), said);
      await page.close();
    }
  });

  it('claims no saved transcript for a note in which nothing was transcribed', async () => {
    const page = await openNotes(browser(), { notes: [note({ notes: '', lines: [] })] });
    await openCard(page, 0);
    assert.deepEqual(await texts(page, '#note-body > *'), ['No notes were written: nothing was transcribed.']);
    assert.equal(await page.textContent('#note-ask-hint'), 'This note has no transcript to ask about.');
    await page.close();
  });

  it('says when the writer failed, and rewrites with the chosen template, then shows the new notes', async () => {
    const page = await openNotes(browser(), { notes: [note({ notes: '' })] });
    await openCard(page, 0);
    assert.deepEqual(await texts(page, '#note-body > *'), ['The notes couldn\'t be written. Try Rewrite below; the transcript is saved.']);
    assert.equal(await page.evaluate(() => document.getElementById('note-rewrite-template').value), 'meeting');
    await page.selectOption('#note-rewrite-template', 'retro');
    await page.evaluate(() => {
      const written = Array.from(window.__notes.values())[0];
      window.__fake.answers.notes_rewrite = {
        get value() {
          written.notes = '## What went well\n- Shipping';
          return written;
        },
      };
    });
    await h.takeCalls(page);
    await page.click('#note-rewrite');
    await until(page, () => document.querySelector('#note-body h2') !== null);
    const calls = (await takeCommands(page)).filter((call) => call.command !== 'notes_status');
    assert.equal(calls[0].command, 'notes_rewrite');
    assert.equal(calls[0].args.template.id, 'retro');
    assert.deepEqual(Object.keys(calls[0].args.template), ['id', 'name', 'prompt']);
    assert.equal(calls[0].args.template.prompt, '## What went well\n## What didn\'t\n## Ideas\n## Action items (owner)');
    assert.equal(calls[1].command, 'notes_get');
    assert.deepEqual(await texts(page, '#note-body > *'), ['What went well', 'Shipping']);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('note-rewrite').textContent, document.getElementById('note-rewrite').disabled]),
      ['Rewrite', false]);
    await page.close();
  });

  it('keeps Rewrite disabled after a failed rewrite until the note is opened again', async () => {
    const page = await openNotes(browser(), { notes: [note()], answers: { notes_rewrite: { error: 'Couldn\'t write the notes. Try again.' } } });
    await openCard(page, 0);
    await page.click('#note-rewrite');
    await until(page, () => document.getElementById('toast').classList.contains('show'));
    assert.equal(await toastShown(page), 'Couldn\'t write the notes. Try again.');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('note-rewrite').textContent, document.getElementById('note-rewrite').disabled]),
      ['Rewrite', true]);
    await page.click('#note-back');
    await until(page, () => document.querySelectorAll('.note-card').length === 1);
    await openCard(page, 0);
    assert.equal(await page.evaluate(() => document.getElementById('note-rewrite').disabled), false);
    await page.close();
  });

  it('deletes on a second click within 3 seconds; after 3 seconds the first click is forgotten', async () => {
    const page = await openNotes(browser(), { notes: [note(), note({ at: NOW - 3 * DAY, title: 'Other' })] });
    await openCard(page, 0);
    await page.click('#note-delete');
    assert.equal(await text(page, '#note-delete'), 'Click again to delete');
    await page.clock.runFor(3000);
    assert.equal(await text(page, '#note-delete'), 'Delete');
    await page.click('#note-delete');
    await page.clock.runFor(2999);
    assert.deepEqual(await callsOf(page, 'notes_delete'), []);
    await page.click('#note-delete');
    await until(page, () => !document.querySelector('#notes-list').hidden);
    assert.deepEqual(await callsOf(page, 'notes_delete'), [{ id: NOW - 2 * DAY }]);
    await until(page, () => document.querySelectorAll('.note-card').length === 1);
    assert.deepEqual((await cards(page)).map((card) => card[0]), ['Other']);
    assert.equal(await text(page, '#note-delete'), 'Delete');
    await page.close();
  });

  it('forgets a first click on Delete when another note is opened', async () => {
    const page = await openNotes(browser(), { notes: [note(), note({ at: NOW - 3 * DAY, title: 'Other' })] });
    await openCard(page, 0);
    await page.click('#note-delete');
    await page.click('#note-back');
    await until(page, () => document.querySelectorAll('.note-card').length === 2);
    await openCard(page, 1);
    assert.equal(await text(page, '#note-delete'), 'Delete');
    await page.click('#note-delete');
    assert.equal(await text(page, '#note-delete'), 'Click again to delete');
    assert.deepEqual(await callsOf(page, 'notes_delete'), []);
    await page.close();
  });

  it('stays on a note whose deletion fails, and saves it as a file', async () => {
    const page = await openNotes(browser(), { notes: [note()], answers: { notes_delete: { error: 'Couldn\'t delete that note.' } } });
    await openCard(page, 0);
    await page.click('#note-delete');
    await page.click('#note-delete');
    await until(page, () => document.getElementById('toast').classList.contains('show'));
    assert.equal(await toastShown(page), 'Couldn\'t delete that note.');
    assert.equal(await noteViewShown(page), true);
    await page.click('#note-export');
    await until(page, () => document.getElementById('toast').textContent.startsWith('Saved'));
    assert.equal(await toastShown(page), 'Saved to Documents › Tirnel Notes');
    assert.deepEqual(await callsOf(page, 'notes_export'), [{ id: NOW - 2 * DAY }]);
    await page.close();
  });

  it('copies the notes\' Markdown', async () => {
    const page = await openNotes(browser(), { notes: [note()] });
    await openCard(page, 0);
    await page.evaluate(() => {
      window.__copied = [];
      navigator.clipboard.writeText = async (value) => { window.__copied.push(value); };
    });
    await page.click('#note-copy');
    await until(page, () => window.__copied.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__copied), ['## Summary\nWe agreed on **pricing**.']);
    assert.equal(await toastShown(page), 'Copied');
    await page.close();
  });

  it('shows markup and script in a note, its title, typed notes and transcript as text', async () => {
    const hostile = '<img src=x onerror="window.__ran=1"><script>window.__ran=1</script> & &amp;';
    const page = await openNotes(browser(), {
      notes: [note({
        title: hostile, notes: `## ${hostile}\n- **${hostile}**\n${hostile}`,
        context: { attendees: '', typed: hostile, event: '' }, lines: [{ who: 'them', text: hostile, at: 0 }],
        asks: [{ q: hostile, a: hostile }], followups: [{ text: hostile, mine: true }],
      })],
    });
    assert.equal((await cards(page))[0][0], hostile);
    await openCard(page, 0);
    const seen = await page.evaluate(() => ({
      elements: document.querySelectorAll('#view-notes img, #view-notes script').length,
      ran: window.__ran === 1,
      body: Array.from(document.querySelectorAll('#note-body > *')).map((part) => part.textContent),
      mine: document.getElementById('note-mine').textContent,
      line: document.querySelector('#note-transcript span').textContent,
      question: document.querySelector('.note-q').textContent,
      answer: document.querySelector('.note-a-text').textContent,
    }));
    assert.deepEqual(seen, {
      elements: 0, ran: false, body: [hostile, hostile, hostile], mine: hostile, line: hostile, question: hostile, answer: hostile,
    });
    await page.close();
  });

  it('shows the toast of a note that is gone and stays on the list', async () => {
    const page = await openNotes(browser(), { notes: [note()] });
    await page.evaluate(() => window.__notes.clear());
    await page.click('.note-card');
    await until(page, () => document.getElementById('toast').classList.contains('show'));
    assert.equal(await toastShown(page), 'That note is gone.');
    assert.equal(await listShown(page), true);
    assert.equal(await noteViewShown(page), false);
    await page.close();
  });
});
