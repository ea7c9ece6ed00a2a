'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { sharedBrowser, openView, toastShown, callsOf } = require('./main-window');
const { note, openNotes, until, hold, release } = require('./notes-side');

const browser = sharedBrowser();

const off = { available: true, connected: false, write: false, email: null };
const STATUS = {
  google: { available: true, connected: true, write: false, email: 'ana@gmail.test' },
  microsoft: { available: true, connected: true, write: true, email: '' },
  icloud: off,
};

// Each row as the user reads it: hidden, or its status line and button.
const rows = (page) => page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll('.cal-row')).map((row) =>
  [row.dataset.cal, row.hidden ? 'hidden' : [row.querySelector('.cal-state').textContent, row.querySelector('.cal-go').textContent]])));

const commands = async (page) => (await h.takeCalls(page)).map((call) => call.command);

describe('calendar rows', () => {
  const cases = [
    {
      name: 'unavailable and missing providers stay hidden',
      status: { google: { ...off, available: false }, icloud: off },
      shown: { google: 'hidden', microsoft: 'hidden', icloud: ['With an app-specific password from your Apple Account', 'Connect'] },
    },
    {
      name: 'a connection without write asks to reconnect; an empty address reads Connected',
      status: STATUS,
      shown: {
        google: ['Reconnect so you can add events by voice', 'Reconnect'],
        microsoft: ['Connected', 'Disconnect'],
        icloud: ['With an app-specific password from your Apple Account', 'Connect'],
      },
    },
    {
      name: 'a full connection names its address',
      status: { google: { ...STATUS.google, write: true }, microsoft: off, icloud: { ...off, connected: true, write: true, email: 'ana@icloud.test' } },
      shown: {
        google: ['Connected as ana@gmail.test', 'Disconnect'],
        microsoft: ['Microsoft 365, Outlook.com and Teams meetings', 'Connect'],
        icloud: ['Connected as ana@icloud.test', 'Disconnect'],
      },
    },
    { name: 'a failed status leaves every row hidden', status: { error: 'no' }, shown: { google: 'hidden', microsoft: 'hidden', icloud: 'hidden' } },
  ];
  for (const { name, status, shown } of cases) {
    it(name, async () => {
      const answer = 'error' in status ? status : { value: status };
      const page = await openView(browser(), { answers: { calendar_status: answer } });
      assert.deepEqual(await rows(page), shown);
      await page.close();
    });
  }

  it('reconnecting signs in through the browser, then the row names the address', async () => {
    const page = await openView(browser(), { answers: { calendar_status: { value: STATUS }, calendar_connect: { value: null } } });
    await page.evaluate((fresh) => { window.__fake.answers.calendar_status = { value: fresh }; },
      { ...STATUS, google: { ...STATUS.google, write: true } });
    await page.click('.cal-row[data-cal="google"] .cal-go');
    await h.settle(page);
    assert.deepEqual(await callsOf(page, 'calendar_connect'), [{ provider: 'google' }]);
    assert.equal(await toastShown(page), 'Google Calendar connected');
    assert.deepEqual((await rows(page)).google, ['Connected as ana@gmail.test', 'Disconnect']);
    await page.close();
  });

  it('a sign-in that fails shows its sentence and still offers the same action', async () => {
    const page = await openView(browser(), {
      answers: { calendar_status: { value: STATUS }, calendar_connect: { error: 'Sign-in timed out. Try connecting again.' } },
    });
    await page.click('.cal-row[data-cal="google"] .cal-go');
    await h.settle(page);
    assert.equal(await toastShown(page), 'Sign-in timed out. Try connecting again.');
    assert.deepEqual((await rows(page)).google, ['Reconnect so you can add events by voice', 'Reconnect']);
    await page.close();
  });

  it('disconnecting renders the rows again whether or not it worked', async () => {
    const page = await openView(browser(), {
      answers: { calendar_status: { value: STATUS }, calendar_disconnect: { error: "Couldn't forget the connection." } },
    });
    await page.click('.cal-row[data-cal="microsoft"] .cal-go');
    await h.settle(page);
    assert.deepEqual(await commands(page), ['calendar_disconnect', 'calendar_status']);
    assert.equal(await toastShown(page), "Couldn't forget the connection.");
    // The rendering replaced the button: one click is one disconnection.
    await page.click('.cal-row[data-cal="microsoft"] .cal-go');
    await h.settle(page);
    assert.deepEqual(await commands(page), ['calendar_disconnect', 'calendar_status']);
    await page.close();
  });
});

describe('the iCloud dialog', () => {
  const open = async () => {
    const page = await openView(browser(), {
      answers: { calendar_status: { value: STATUS }, calendar_connect_icloud: { value: null }, calendar_open: { value: null } },
    });
    await page.click('.cal-row[data-cal="icloud"] .cal-go');
    return page;
  };

  for (const [way, leave] of [['Cancel', (page) => page.click('#icloud-dialog button:text("Cancel")')], ['Esc', (page) => page.keyboard.press('Escape')]]) {
    it(`${way} sends nothing and shows nothing; opening again keeps the address and clears the password`, async () => {
      const page = await open();
      await page.fill('#icloud-email', 'ana@icloud.test');
      await page.fill('#icloud-password', 'abcd-efgh-ijkl-mnop');
      await leave(page);
      await h.settle(page);
      assert.equal(await page.evaluate(() => document.getElementById('icloud-dialog').open), false);
      assert.deepEqual((await commands(page)).filter((command) => command !== 'window_key'), []);
      assert.equal(await toastShown(page), null);
      await page.click('.cal-row[data-cal="icloud"] .cal-go');
      assert.equal(await page.inputValue('#icloud-email'), 'ana@icloud.test');
      assert.equal(await page.inputValue('#icloud-password'), '');
      await page.close();
    });
  }

  it('Connect sends both fields as typed, and the help link opens only the article', async () => {
    const page = await open();
    await page.click('#icloud-help');
    assert.equal(await page.evaluate(() => document.getElementById('icloud-dialog').open), true);
    await page.fill('#icloud-email', 'ana@icloud.test');
    await page.fill('#icloud-password', 'abcd efgh ijkl mnop');
    await page.click('#icloud-dialog button:text("Connect")');
    await h.settle(page);
    const calls = (await h.takeCalls(page)).filter((call) => call.command !== 'window_key');
    assert.deepEqual(calls.map((call) => [call.command, call.args]), [
      ['calendar_open', { url: 'https://support.apple.com/102654' }],
      ['calendar_connect_icloud', { email: 'ana@icloud.test', password: 'abcd efgh ijkl mnop' }],
      ['calendar_status', {}],
    ]);
    assert.equal(await toastShown(page), 'iCloud Calendar connected');
    await page.close();
  });
});

// The page clock stands at Wednesday 2026-10-14 09:00:01 in New York.
const NOW = Date.parse('2026-10-14T09:00:01-04:00');
const MINUTE = 60000;
const event = (title, startIn, length, attendees, join = null) =>
  ({ title, start: NOW + startIn * MINUTE, end: NOW + (startIn + length) * MINUTE, attendees, join_url: join });
const person = (name, email = `${name.toLowerCase()}@acme.test`) => ({ name, email });
const EVENTS = [
  event('Standup', 4, 15, [person('Ana'), person('Ben'), person('Cleo'), person('Dev'), person('Eli')], 'https://meet.example.test/abc'),
  event('Review', -10, 30, [{ name: '', email: 'dana@acme.test' }]),
  event('Lunch', 360, 60, []),
  event('Planning', 24 * 60 + 30, 60, [person('Ana')]),
  event('Fifth', 26 * 60, 30, []),
  event('Sixth', 27 * 60, 30, []),
];

const cards = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#upcoming-list .event-card')).map((card) => ({
  now: card.classList.contains('now'),
  time: card.querySelector('.event-time').textContent,
  title: card.querySelector('.event-main strong').textContent,
  who: card.querySelector('.event-main small').textContent,
  buttons: Array.from(card.querySelectorAll('button')).map((button) => `${button.textContent}:${button.className}`),
})));

describe('coming up in the Notes view', () => {
  it('without a connected calendar stays hidden and asks for no events', async () => {
    const page = await openView(browser(), { view: null, answers: { calendar_status: { value: { google: off, microsoft: off } } } });
    await page.click('button.nav[data-view="notes"]');
    await h.settle(page);
    const asked = (await commands(page)).filter((command) => command.startsWith('calendar_'));
    assert.deepEqual(asked, ['calendar_status']);
    assert.equal(await page.isHidden('#upcoming'), true);
    await page.close();
  });

  it('with a connection but no events, or a failed list, stays hidden', async () => {
    for (const events of [{ value: [] }, { error: "Couldn't reach the calendar service." }]) {
      const page = await openView(browser(), { view: null, answers: { calendar_status: { value: STATUS }, calendar_upcoming: events } });
      await page.click('button.nav[data-view="notes"]');
      await h.settle(page);
      assert.equal(await page.isHidden('#upcoming'), true);
      await page.close();
    }
  });

  it('shows the first four events: Now, weekday and time, attendees, Join only with a link', async () => {
    const page = await openView(browser(), {
      view: null, answers: { calendar_status: { value: STATUS }, calendar_upcoming: { value: EVENTS }, calendar_open: { value: null } },
    });
    await page.evaluate(() => { window.startNotes = (...args) => { window.started = args; }; });
    await page.click('button.nav[data-view="notes"]');
    await h.settle(page);
    assert.deepEqual(await callsOf(page, 'calendar_upcoming'), [{ hours: 36 }]);
    assert.deepEqual(await cards(page), [
      { now: true, time: 'Now', title: 'Standup', who: 'Ana, Ben, Cleo +2', buttons: ['Join:link small', 'Take notes:primary small'] },
      { now: true, time: 'Now', title: 'Review', who: 'dana', buttons: ['Take notes:primary small'] },
      { now: false, time: '3:00 PM', title: 'Lunch', who: 'Just you', buttons: ['Take notes:ghost small'] },
      { now: false, time: 'Thu 9:30 AM', title: 'Planning', who: 'Ana', buttons: ['Take notes:ghost small'] },
    ]);
    await page.click('#upcoming-list button:text("Join")');
    await page.click('#upcoming-list .event-card >> nth=3 >> button');
    await h.settle(page);
    assert.deepEqual(await callsOf(page, 'calendar_open'), [{ url: 'https://meet.example.test/abc' }]);
    assert.deepEqual(await page.evaluate(() => [window.started[0], window.started[1].title]), ['meeting', 'Planning']);
    await page.close();
  });

  it('is drawn with every rendering of the Notes view and hidden while notes are recorded', async () => {
    const written = note({ title: 'Pricing sync' });
    const page = await openNotes(browser(), {
      notes: [written], storage: { 'consent-ack': '1' },
      answers: { calendar_status: { value: STATUS }, calendar_upcoming: { value: [EVENTS[0]] }, notes_stop: { value: written } },
    });
    const titles = () => page.evaluate(() => (document.getElementById('upcoming').hidden ? 'hidden'
      : Array.from(document.querySelectorAll('#upcoming-list strong')).map((title) => title.textContent).join()));
    const showing = (expected) => until(page, (e) => (document.getElementById('upcoming').hidden ? 'hidden'
      : Array.from(document.querySelectorAll('#upcoming-list strong')).map((title) => title.textContent).join()) === e, expected);
    assert.equal(await titles(), 'Standup');

    // A meeting starts: the section gives way to the live panel, also on a later visit.
    await h.answer(page, 'notes_status', { value: { kind: 'meeting', elapsed: 0, lines: [] } });
    await page.click('#start-meeting');
    await until(page, () => !document.querySelector('#notes-live').hidden);
    assert.equal(await titles(), 'hidden');
    await h.screenshot(page, 'notes-recording');
    await page.click('button.nav[data-view="home"]');
    await page.click('button.nav[data-view="notes"]');
    await until(page, () => window.__fake.calls.filter((call) => call.command === 'notes_list').length > 0);
    await h.settle(page);
    assert.equal(await titles(), 'hidden');

    // The notes are written and the note opens, with nothing coming up above it.
    await h.answer(page, 'notes_status', { value: null });
    await h.answer(page, 'calendar_upcoming', { value: [EVENTS[2]] });
    await page.click('#notes-stop');
    await until(page, () => !document.querySelector('#note-view').hidden);
    await h.settle(page);
    assert.equal(await titles(), 'hidden');

    // Back to the list, and a sync while the list is shown, each draw it again.
    await h.answer(page, 'calendar_upcoming', { value: [EVENTS[3]] });
    await page.click('#note-back');
    await showing('Planning');
    await h.answer(page, 'calendar_upcoming', { value: [] });
    await h.emit(page, 'notes-synced', null);
    await showing('hidden');
    await page.close();
  });

  it('gives way to an opened note and comes back with the list', async () => {
    const page = await openNotes(browser(), {
      notes: [note({ title: 'Pricing sync' })],
      answers: { calendar_status: { value: STATUS }, calendar_upcoming: { value: [EVENTS[0]] } },
    });
    const shown = () => page.evaluate(() => document.getElementById('upcoming').checkVisibility());
    await until(page, () => !document.getElementById('upcoming').hidden);
    await page.click('#notes-list .note-card');
    await until(page, () => !document.getElementById('note-view').hidden);
    await h.settle(page);
    assert.equal(await shown(), false);
    await page.click('#note-back');
    await until(page, () => !document.getElementById('upcoming').hidden);
    assert.equal(await shown(), true);
    await page.close();
  });

  it('the attendee line stays English and untranslated in another interface language', async () => {
    const page = await openView(browser(), {
      view: null, storage: { 'ui-language': 'de' },
      answers: { calendar_status: { value: STATUS }, calendar_upcoming: { value: [EVENTS[2]] } },
    });
    await page.click('button.nav[data-view="notes"]');
    await h.settle(page);
    const [card] = await cards(page);
    assert.equal(card.who, 'Just you');
    assert.equal(await page.textContent('#upcoming h2'), 'Demnächst');
    await page.close();
  });
});

describe('a calendar that has not answered yet', () => {
  const LIVE = { kind: 'meeting', elapsed: 0, lines: [] };
  const stored = note({ title: 'Pricing sync' });
  // The Notes view over one stored note, opened once the calendar's events are held back.
  async function notesWithoutCalendar(answers = {}) {
    const page = await openNotes(browser(), {
      view: 'home', notes: [stored], storage: { 'consent-ack': '1' },
      answers: { calendar_status: { value: STATUS }, notes_stop: { value: stored }, ...answers },
    });
    await hold(page, 'calendar_upcoming');
    await page.click('button.nav[data-view="notes"]');
    await until(page, () => window.__held.calendar_upcoming.length === 1);
    return page;
  }
  const noteShown = (page) => until(page, () => !document.getElementById('note-view').hidden);
  // What the view shows, as the user reads it.
  const view = (page) => page.evaluate(() => {
    const visible = (id) => document.getElementById(id).checkVisibility();
    return {
      comingUp: visible('upcoming') ? Array.from(document.querySelectorAll('#upcoming-list strong')).map((title) => title.textContent) : 'hidden',
      listHead: visible('notes-list-head'),
      list: visible('notes-list'),
      live: visible('notes-live'),
      note: visible('note-view'),
    };
  });

  const waitsForNothing = [
    ['the stored notes are listed', async () => {}, async (page) => {
      await until(page, () => document.querySelectorAll('#notes-list .note-card').length === 1
        && !document.getElementById('notes-list-head').hidden);
    }],
    ['"Take notes" on the pill starts recording', async (page) => {
      await page.click('button.nav[data-view="home"]');
      await h.answer(page, 'meeting_pending', { value: { event: null } });
      await h.answer(page, 'notes_status', { value: LIVE });
      await h.emit(page, 'meeting-take');
    }, async (page) => {
      await until(page, () => window.__fake.calls.some((call) => call.command === 'notes_start'));
      await until(page, () => !document.getElementById('notes-live').hidden);
    }],
    ['"Stop and write notes" opens the written note', async (page) => {
      await h.answer(page, 'notes_status', { value: LIVE });
      await page.click('#start-meeting');
      await until(page, () => !document.getElementById('notes-live').hidden);
      await h.answer(page, 'notes_status', { value: null });
      await page.click('#notes-stop');
    }, noteShown],
    ['a finished import opens its note', async (page) => {
      await h.emit(page, 'notes-import-done', { id: stored.id, problem: null, empty: false });
    }, noteShown],
  ];
  for (const [name, act, shows] of waitsForNothing) {
    it(`never waits for it: ${name}`, async () => {
      const page = await notesWithoutCalendar();
      await act(page);
      await shows(page);
      assert.ok(await page.evaluate(() => window.__held.calendar_upcoming.length >= 1), 'the calendar was asked and held back');
      await page.close();
    });
  }

  const overtaken = [
    ['by a recording started meanwhile', async (page) => {
      await h.answer(page, 'notes_status', { value: { ...LIVE, kind: 'thinking' } });
      await page.click('#start-thinking');
      await until(page, () => !document.getElementById('notes-live').hidden);
    }, { comingUp: 'hidden', listHead: false, list: true, live: true, note: false }],
    ['by a note opened meanwhile', async (page) => {
      await page.click('#notes-list .note-card');
      await until(page, () => !document.getElementById('note-view').hidden);
    }, { comingUp: 'hidden', listHead: false, list: false, live: false, note: true }],
    ['by a newer rendering of the view', async (page) => {
      await page.click('button.nav[data-view="home"]');
      await page.click('button.nav[data-view="notes"]');
      await until(page, () => window.__held.calendar_upcoming.length === 2);
      await release(page, 'calendar_upcoming', { value: [EVENTS[2]], newest: true });
      await until(page, () => !document.getElementById('upcoming').hidden);
    }, { comingUp: ['Lunch'], listHead: true, list: true, live: false, note: false }],
  ];
  for (const [name, act, expected] of overtaken) {
    it(`draws nothing when it answers late, overtaken ${name}`, async () => {
      const page = await notesWithoutCalendar();
      await act(page);
      await release(page, 'calendar_upcoming', { value: [EVENTS[0]] });
      await h.settle(page);
      assert.deepEqual(await view(page), expected);
      await page.close();
    });
  }
});

for (const language of ['en', 'de']) {
  it(`leaves screenshots of the calendar rows and the meetings coming up (${language})`, async () => {
    const page = await openView(browser(), {
      storage: { 'ui-language': language },
      answers: { calendar_status: { value: STATUS }, calendar_upcoming: { value: EVENTS } },
    });
    if (language === 'de') assert.equal(await page.textContent('.cal-row[data-cal="google"] .cal-go'), 'Neu verbinden');
    await page.evaluate(() => document.querySelector('.cal-row').scrollIntoView({ block: 'start' }));
    await h.screenshot(page, `settings-calendars-${language}`);
    await page.click('.cal-row[data-cal="icloud"] .cal-go');
    await h.screenshot(page, `settings-icloud-${language}`);
    await page.keyboard.press('Escape');
    await page.evaluate(() => { window.startNotes = () => {}; });
    await page.click('button.nav[data-view="notes"]');
    await h.settle(page);
    await h.screenshot(page, `notes-coming-up-${language}`);
    await page.close();
  });
}
