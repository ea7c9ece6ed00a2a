'use strict';
const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let browser;
let context;
let page;
before(async () => { browser = await h.launch(); });
after(async () => { await browser.close(); });

async function fresh(options) {
  context = await h.openContext(browser, options);
  page = await h.openPage(context);
}
afterEach(async () => {
  assert.deepEqual(page.errors, []);
  await context.close();
});

const commands = async () => (await h.takeCalls(page)).map((call) => [call.command, call.args]);
const run = (ms) => page.clock.runFor(ms);

describe('pill updates', () => {
  beforeEach(() => fresh());

  it('starts idle, and any unknown, missing or idle state empties it', async () => {
    assert.equal((await h.bar(page)).state, 'idle');
    for (const payload of [{ state: 'idle' }, { state: 'dancing' }, {}, null]) {
      await h.pill(page, { state: 'toast', text: 'Copied', mode: 'command' });
      await h.pill(page, payload);
      const shown = await h.bar(page);
      assert.deepEqual([shown.state, shown.caption, shown.mode], ['idle', '', ''], JSON.stringify(payload));
    }
    await h.finishMotion(page);
    const opacity = await page.evaluate(() => getComputedStyle(document.getElementById('pill')).opacity);
    assert.equal(opacity, '0');
  });

  it('shows a recording start with its hint and badge', async () => {
    const cases = [
      [{ private: true, mode: 'command', locked: false }, 'Say what to do…', 'Private · Command'],
      [{ mode: 'dictate', locked: true }, 'Listening…', 'Hands-free'],
      [{ mode: 'dictate', locked: false }, 'Listening…', ''],
    ];
    for (const [fields, hint, badge] of cases) {
      await h.pill(page, { state: 'idle' });
      await h.pill(page, { state: 'listening', start: true, ...fields });
      const shown = await h.bar(page);
      assert.deepEqual([shown.caption, shown.captionClass, shown.badge], [hint, 'hint', badge], JSON.stringify(fields));
    }
  });

  it('keeps the caption on later updates without text, and marks live words as the user\'s own', async () => {
    await h.pill(page, { state: 'listening', start: true, mode: 'dictate', locked: false });
    await h.pill(page, { state: 'listening', mode: 'command', locked: false });
    let shown = await h.bar(page);
    assert.deepEqual([shown.caption, shown.badge, shown.mode], ['Listening…', 'Command', 'command']);
    await h.pill(page, { state: 'listening', text: 'hello there' });
    shown = await h.bar(page);
    assert.deepEqual([shown.caption, shown.captionTranslated, shown.captionClass], ['hello there', false, '']);
  });

  it('replaces the hint by a microphone warning and brings it back when the warning is withdrawn', async () => {
    await h.pill(page, { state: 'listening', start: true, mode: 'command' });
    await h.pill(page, { state: 'listening', warn: 'No sound from your microphone. Is it muted?' });
    let shown = await h.bar(page);
    assert.deepEqual([shown.caption, shown.captionClass], ['No sound from your microphone. Is it muted?', 'warn']);
    await h.pill(page, { state: 'listening', warn: '' });
    shown = await h.bar(page);
    assert.deepEqual([shown.caption, shown.captionClass], ['Listening…', 'hint']);
    // Without a warning up, an empty one changes nothing.
    await h.pill(page, { state: 'listening', text: 'live words' });
    await h.pill(page, { state: 'listening', warn: '' });
    assert.equal((await h.bar(page)).caption, 'live words');
  });

  it('follows the level only while listening, and each recording starts from 0', async () => {
    await h.pill(page, { state: 'listening', start: true });
    await h.emit(page, 'level', 0.61234);
    assert.equal((await h.bar(page)).level, '0.612');
    await h.pill(page, { state: 'thinking' });
    await h.emit(page, 'level', 0.9);
    assert.equal((await h.bar(page)).level, '0.612');
    await h.pill(page, { state: 'listening', start: true });
    assert.equal((await h.bar(page)).level, '0');
  });

  it('words the thinking caption from the instruction or the mode', async () => {
    await h.pill(page, { state: 'thinking', instruction: 'adding to your calendar' });
    assert.equal((await h.bar(page)).caption, 'Adding to your calendar…');
    await h.pill(page, { state: 'thinking', instruction: null });
    assert.equal((await h.bar(page)).caption, 'Polishing…');
    await h.pill(page, { state: 'thinking', mode: 'command' });
    assert.equal((await h.bar(page)).caption, 'On it…');
  });

  it('shows a result, a word count or a milestone, each for its own time', async () => {
    const cases = [
      [{ instruction: 'Shorter' }, '✓ Shorter', 1600],
      [{ words: 12345, instruction: null }, '12345 words', 1600],
      [{ words: 42, milestone: 10000 }, '🎉 10,000 words dictated!', 2800],
    ];
    for (const [fields, caption, hideAfter] of cases) {
      await h.pill(page, { state: 'done', ...fields });
      assert.equal((await h.bar(page)).caption, caption);
      await run(hideAfter - 1);
      assert.equal((await h.bar(page)).state, 'done', caption);
      await run(1);
      assert.equal((await h.bar(page)).state, 'idle', caption);
    }
  });

  it('offers quick actions as chips that go away together when one is clicked', async () => {
    await h.pill(page, { state: 'done', words: 3, actions: ['shorter', 'friendlier', 'formal', 'undo', 'bullets'] });
    let shown = await h.bar(page);
    assert.deepEqual(shown.chips, ['Shorter', 'Friendlier', 'Formal', 'Original', 'bullets']);
    assert.ok(shown.classes.includes('has-actions'));
    assert.deepEqual(await h.visibleControls(page), ['actions']);
    await page.click('#actions button:first-child');
    shown = await h.bar(page);
    assert.deepEqual([shown.chips, shown.classes.includes('has-actions')], [[], false]);
    assert.deepEqual(await commands(), [['quick_action', { action: 'shorter' }]]);
    await run(5499);
    assert.equal((await h.bar(page)).state, 'done');
    await run(1);
    assert.equal((await h.bar(page)).state, 'idle');
  });

  it('words learned notices and undoes them by what they remember', async () => {
    await h.pill(page, { state: 'learned', word: 'Tirnelia', updated: false });
    assert.equal((await h.bar(page)).caption, 'Added “Tirnelia” to dictionary');
    assert.equal(await page.evaluate(() => document.querySelector('#text b').getAttribute('translate')), 'no');
    await page.click('#undo');
    await h.settle(page);
    assert.deepEqual(await commands(), [['undo_learned', { word: 'Tirnelia' }]]);
    assert.equal((await h.bar(page)).caption, 'Removed from dictionary');
    await run(1199);
    assert.equal((await h.bar(page)).state, 'toast');
    await run(1);
    assert.equal((await h.bar(page)).state, 'idle');

    await h.pill(page, { state: 'learned', word: 'Acme', updated: true });
    assert.equal((await h.bar(page)).caption, '“Acme” updated in dictionary');

    await h.pill(page, { state: 'learned', rule: 'ok, not okay', ruleKey: 'spelling:okay' });
    assert.equal((await h.bar(page)).caption, 'Learned: ok, not okay');
    await page.click('#undo');
    await h.settle(page);
    assert.deepEqual(await commands(), [['remove_style_rule', { key: 'spelling:okay' }]]);
    assert.equal((await h.bar(page)).caption, 'Got it, not learned');
  });

  it('leaves a learned notice as it is when its undo fails', async () => {
    await h.answer(page, 'undo_learned', { error: 'Couldn\'t change that.' });
    await h.pill(page, { state: 'learned', word: 'Acme' });
    await page.click('#undo');
    await h.settle(page);
    assert.equal((await h.bar(page)).state, 'learned');
    await page.click('#undo');
    await h.settle(page);
    assert.deepEqual((await commands()).map(([command]) => command), ['undo_learned', 'undo_learned']);
    await run(5000);
    assert.equal((await h.bar(page)).state, 'idle');
  });

  it('shows errors and toasts for their times', async () => {
    await h.pill(page, { state: 'error' });
    assert.equal((await h.bar(page)).caption, 'Something went wrong');
    await run(3499);
    assert.equal((await h.bar(page)).state, 'error');
    await run(1);
    assert.equal((await h.bar(page)).state, 'idle');
    await h.pill(page, { state: 'toast', text: '✓ Copied' });
    await run(1000);
    // A new message restarts the time: only the last one counts.
    await h.pill(page, { state: 'toast', text: '✓ Closed' });
    await run(1599);
    assert.equal((await h.bar(page)).caption, '✓ Closed');
    await run(1);
    assert.equal((await h.bar(page)).state, 'idle');
  });

  it('drops the badge\'s mode and the caption when the pill turns idle', async () => {
    await h.pill(page, { state: 'listening', start: true, mode: 'command' });
    await h.pill(page, { state: 'done', words: 2 });
    await run(1600);
    const shown = await h.bar(page);
    assert.deepEqual([shown.state, shown.mode, shown.caption], ['idle', '', '']);
  });
});

describe('the drawn area told to the window', () => {
  beforeEach(() => fresh());

  // The bar sits 12 px above the bottom of its 640 × 120 window, 48 px high, centred.
  const assertBar = (area, windowWidth) => {
    const [x, y, width, height, radius] = area;
    assert.deepEqual([y, height, radius], [60, 48, 24], JSON.stringify(area));
    assert.ok(width > 48 && Math.abs(2 * x + width - windowWidth) <= 1, JSON.stringify(area));
  };
  const drawnNow = () => page.evaluate(() => window.__fake.drawn.at(-1));

  it('tells the bar while shown and nothing while idle, each change once', async () => {
    assert.deepEqual(await h.takeDrawn(page), [null]);
    await h.pill(page, { state: 'toast', text: 'Copied' });
    await h.pill(page, { state: 'toast', text: 'Copied' });
    const told = await h.takeDrawn(page);
    assert.equal(told.length, 1, JSON.stringify(told));
    assertBar(told[0], 640);
    await h.pill(page, { state: 'listening', start: true, text: 'a few more words than a toast has' });
    const wider = await drawnNow();
    assertBar(wider, 640);
    assert.ok(wider[2] > told[0][2], JSON.stringify([told[0], wider]));
    await h.pill(page, { state: 'idle' });
    assert.equal(await drawnNow(), null);
  });

  // Cut to the bar, the window shows black wherever the page is clear: the first frame of a
  // shown state already draws the whole bar, opaque and in place, and idle draws nothing.
  it('shows and hides the bar at once when its window is cut to it', async () => {
    await page.evaluate(() => document.documentElement.setAttribute('data-shaped', ''));
    const look = () => page.evaluate(() => {
      const style = getComputedStyle(document.getElementById('pill'));
      return [style.opacity, style.transform];
    });
    for (const update of [{ state: 'listening', start: true }, { state: 'meeting', id: 1, kind: 'detected' }]) {
      await h.pill(page, update);
      assert.deepEqual(await look(), ['1', 'none'], update.state);
      await h.pill(page, { state: 'idle' });
      assert.equal((await look())[0], '0', update.state);
    }
  });

  it('follows the bar when the window changes size', async () => {
    await h.pill(page, { state: 'toast', text: 'Copied' });
    await page.setViewportSize({ width: 400, height: 120 });
    await page.waitForFunction(() => {
      const area = window.__fake.drawn.at(-1);
      return area !== null && Math.abs(2 * area[0] + area[2] - 400) <= 1;
    });
    assertBar(await drawnNow(), 400);
  });
});

describe('offers on the pill', () => {
  beforeEach(() => fresh());

  it('opens a meeting prompt out of the dot and takes notes', async () => {
    await h.pill(page, { state: 'meeting', id: 7, kind: 'starting', title: 'Weekly sync', app: 'Zoom' });
    let shown = await h.bar(page);
    assert.deepEqual([shown.caption, shown.badge], ['Weekly sync · On Zoom', 'Meeting starting']);
    assert.ok(shown.classes.includes('intro'));
    await run(450);
    assert.ok(!(await h.bar(page)).classes.includes('intro'));
    // A second prompt replaces the first without dismissing it, and without the intro.
    await h.pill(page, { state: 'meeting', id: 8, kind: 'detected', title: null, app: null });
    shown = await h.bar(page);
    assert.deepEqual([shown.caption, shown.badge, shown.classes.includes('intro')], ['Starting now', 'Meeting detected', false]);
    await run(60000);
    assert.equal((await h.bar(page)).state, 'meeting');
    await page.click('#meet-take');
    assert.equal((await h.bar(page)).state, 'idle');
    assert.deepEqual(await commands(), [['meeting_take', { id: 8 }]]);
  });

  it('hands a meeting offer back when it leaves the pill', async () => {
    await h.pill(page, { state: 'meeting', id: 1, kind: 'detected', app: 'Teams' });
    await page.click('#meet-close');
    assert.deepEqual(await commands(), [['meeting_dismiss', { id: 1 }]]);

    // A dictation that starts over a prompt dismisses it and still shows its own badge.
    await h.pill(page, { state: 'meeting', id: 2, kind: 'detected', app: 'Teams' });
    await h.pill(page, { state: 'listening', start: true, mode: 'dictate', locked: true });
    assert.deepEqual(await commands(), [['meeting_dismiss', { id: 2 }]]);
    assert.equal((await h.bar(page)).badge, 'Hands-free');

    // While busy an offer is dismissed at once and never shown.
    await h.pill(page, { state: 'meeting', id: 3, kind: 'starting' });
    assert.deepEqual(await commands(), [['meeting_dismiss', { id: 3 }]]);
    assert.equal((await h.bar(page)).state, 'listening');
  });

  it('ends a meeting prompt only for its own id, without dismissing it', async () => {
    await h.pill(page, { state: 'meeting', id: 5, kind: 'detected', app: 'Meet' });
    await h.pill(page, { state: 'meeting-end', id: 6 });
    assert.equal((await h.bar(page)).state, 'meeting');
    await h.pill(page, { state: 'meeting-end', id: 5 });
    assert.equal((await h.bar(page)).state, 'idle');
    assert.deepEqual(await commands(), []);
  });

  it('writes an event offer\'s time in the page locale', async () => {
    const cases = [
      [{ title: 'Dentist', date: '2026-10-17', start: null, end: null }, 'Dentist · Sat, Oct 17, all day'],
      [{ title: 'Lunch', date: '2026-10-15', start: '12:00', end: '13:30' }, 'Lunch · Thu, Oct 15, 12:00 PM to 1:30 PM'],
      [{ title: 'Call', date: '2026-10-15', start: '09:05', end: null }, 'Call · Thu, Oct 15, 9:05 AM'],
    ];
    for (const [event, caption] of cases) {
      await h.pill(page, { state: 'event', id: 1, event: { location: '', notes: '', ...event } });
      assert.equal((await h.bar(page)).caption, caption);
    }
    await h.pill(page, {
      state: 'event', id: 2,
      event: { title: 'Lunch', date: '2026-10-15', start: '12:00', end: '13:30', location: 'Café', notes: '' },
    });
    assert.equal((await h.bar(page)).tooltip, 'Lunch\nThu, Oct 15, 12:00 PM to 1:30 PM\nCafé');
  });

  it('dismisses an event offer left alone, and keeps an added one until the next update', async () => {
    const event = { title: 'Lunch', date: '2026-10-15', start: '12:00', end: '13:00', location: '', notes: '' };
    await h.pill(page, { state: 'event', id: 4, event });
    await run(19999);
    assert.deepEqual(await commands(), []);
    await run(1);
    assert.equal((await h.bar(page)).state, 'idle');
    assert.deepEqual(await commands(), [['event_dismiss', { id: 4 }]]);

    await h.pill(page, { state: 'event', id: 5, event });
    await page.click('#event-add');
    assert.equal((await h.bar(page)).state, 'event');
    await h.pill(page, { state: 'thinking', instruction: 'adding to your calendar' });
    assert.deepEqual(await commands(), [['event_add', { id: 5 }]]);
  });

  it('holds a reminder due during a dictation until the pill is idle', async () => {
    await h.pill(page, { state: 'listening', start: true });
    await h.pill(page, { state: 'reminder', id: 1, text: 'Call Sam', sounds: true });
    await h.pill(page, { state: 'done', words: 3 });
    await run(1600 + 299);
    assert.equal((await h.bar(page)).state, 'idle');
    await run(1);
    const shown = await h.bar(page);
    assert.deepEqual([shown.state, shown.caption, shown.badge], ['reminder', 'Call Sam', 'Reminder']);
    assert.deepEqual(await commands(), [['reminder_showing', {}]]);
    await run(60000);
    assert.equal((await h.bar(page)).state, 'reminder');
    await page.click('#remind-close');
    assert.deepEqual(await commands(), [['reminder_remove', { id: 1 }]]);
  });

  it('shows due reminders one after another, each removed only once closed', async () => {
    const due = (id, text) => h.pill(page, { state: 'reminder', id, text, sounds: true });
    // Shown in the order they came, whether they arrived on an idle pill, over another reminder,
    // during a dictation, or while the next one was about to show.
    const cases = [
      ['while idle', async () => { await due(1, 'Call Sam'); await due(2, 'Water the plants'); }],
      ['during a dictation', async () => {
        await h.pill(page, { state: 'listening', start: true });
        await due(1, 'Call Sam');
        await due(2, 'Water the plants');
        await h.pill(page, { state: 'idle' });
        await run(300);
      }],
      ['over a reminder just set', async () => {
        await due(1, 'Call Sam');
        await h.pill(page, { state: 'reminder-set', id: 7, text: 'Reminder at 4:00 PM' });
        await due(2, 'Water the plants');
        await run(6000 + 300);
      }],
    ];
    for (const [name, arrive] of cases) {
      await h.pill(page, { state: 'idle' });
      await arrive();
      await h.takeCalls(page);
      assert.equal((await h.bar(page)).caption, 'Call Sam', name);
      await page.click('#remind-close');
      assert.deepEqual(await commands(), [['reminder_remove', { id: 1 }]], name);
      // A dictation that starts before the next one shows keeps it waiting for the next idle pill.
      await h.pill(page, { state: 'listening', start: true });
      await run(300);
      assert.equal((await h.bar(page)).state, 'listening', name);
      await h.pill(page, { state: 'idle' });
      await run(299);
      assert.equal((await h.bar(page)).state, 'idle', name);
      await run(1);
      assert.equal((await h.bar(page)).caption, 'Water the plants', name);
      assert.deepEqual(await commands(), [['reminder_showing', {}]], name);
      await page.click('#remind-close');
      assert.deepEqual(await commands(), [['reminder_remove', { id: 2 }]], name);
      await run(1000);
      assert.equal((await h.bar(page)).state, 'idle', name);
    }
  });

  it('undoes a reminder just set, and lets one that times out stay', async () => {
    await h.pill(page, { state: 'reminder-set', id: 9, text: 'Reminder at 4:00 PM' });
    await run(6000);
    assert.equal((await h.bar(page)).state, 'idle');
    assert.deepEqual(await commands(), []);
    await h.pill(page, { state: 'reminder-set', id: 10, text: 'Reminder at 5:00 PM' });
    await page.click('#undo');
    await h.settle(page);
    assert.deepEqual(await commands(), [['reminder_remove', { id: 10 }]]);
    assert.equal((await h.bar(page)).caption, 'Reminder removed');
  });

  it('hands a failed dictation back for another try or to be discarded', async () => {
    await h.pill(page, { state: 'rescue', text: 'Couldn\'t reach Tirnel. Your words are kept.' });
    let shown = await h.bar(page);
    assert.deepEqual([shown.tooltip, shown.badge], ['Couldn\'t reach Tirnel. Your words are kept.', '']);
    await page.click('#rescue-retry');
    shown = await h.bar(page);
    assert.deepEqual([shown.state, shown.caption], ['thinking', 'Trying again…']);
    await h.pill(page, { state: 'rescue', text: 'Again' });
    await run(14999);
    await page.click('#rescue-close');
    assert.equal((await h.bar(page)).state, 'idle');
    assert.deepEqual(await commands(), [['dictation_retry', {}], ['dictation_discard', {}]]);
  });

  it('confirms and stops a screen task, keeping the badge', async () => {
    await h.pill(page, { state: 'task-confirm', text: 'Click Send?' });
    await page.click('#task-go');
    let shown = await h.bar(page);
    assert.deepEqual([shown.state, shown.caption, shown.badge], ['task', 'On it…', 'Tap your shortcut to do it']);
    await page.click('#task-stop');
    shown = await h.bar(page);
    assert.deepEqual([shown.state, shown.caption], ['task', 'Stopping…']);
    assert.deepEqual(await commands(), [['task_confirm', {}], ['task_stop', {}]]);
  });

  // The shortcut answers the question while it is on the bar: nothing the page does on its own
  // replaces it. A due reminder waits for the next idle pill, also one already waiting whose turn
  // comes just after the question arrived, and an Undo answered after it shows no toast.
  it('keeps a task\'s question on the bar over what the page does of its own accord', async () => {
    const ask = () => h.pill(page, { state: 'task-confirm', text: 'Send it?' });
    const asking = async (name) => {
      const shown = await h.bar(page);
      assert.deepEqual([shown.state, shown.caption], ['task-confirm', 'Send it?'], name);
    };
    const cases = [
      ['a reminder due over the question', async () => {
        await ask();
        await h.pill(page, { state: 'reminder', id: 1, text: 'Call Sam', sounds: true });
      }],
      ['a waiting reminder whose turn comes after the question', async () => {
        await h.pill(page, { state: 'listening', start: true });
        await h.pill(page, { state: 'reminder', id: 1, text: 'Call Sam', sounds: true });
        await h.pill(page, { state: 'idle' });
        await run(100);
        await ask();
      }],
    ];
    for (const [name, arrive] of cases) {
      await h.pill(page, { state: 'idle' });
      await arrive();
      await run(300);
      await asking(name);
      await h.pill(page, { state: 'task', text: 'Sending…' });
      await h.pill(page, { state: 'idle' });
      await h.takeCalls(page);
      await run(300);
      assert.equal((await h.bar(page)).caption, 'Call Sam', name);
      assert.deepEqual(await commands(), [['reminder_showing', {}]], name);
      await page.click('#remind-close');
      await h.takeCalls(page);
    }

    await h.pill(page, { state: 'learned', word: 'Tirnelia', updated: false });
    await page.evaluate(() => {
      document.getElementById('undo').click();
      window.__fake.emit('pill', { state: 'task-confirm', text: 'Send it?' });
    });
    await h.settle(page);
    assert.deepEqual(await commands(), [['undo_learned', { word: 'Tirnelia' }]]);
    await asking('an Undo answered after the question');
  });

  it('pauses and carries on reading, and a new reading update resets the button', async () => {
    await h.pill(page, { state: 'reading', text: 'Reading aloud' });
    await h.answer(page, 'read_pause', { value: true });
    await page.click('#read-pause');
    await h.settle(page);
    const labels = () => page.evaluate(() => [document.getElementById('read-pause').textContent,
      document.getElementById('text').textContent]);
    assert.deepEqual(await labels(), ['Carry on', 'Paused']);
    await h.answer(page, 'read_pause', { error: 'Nothing is being read.' });
    await page.click('#read-pause');
    await h.settle(page);
    assert.deepEqual(await labels(), ['Carry on', 'Paused']);
    await h.answer(page, 'read_pause', { value: false });
    await page.click('#read-pause');
    await h.settle(page);
    assert.deepEqual(await labels(), ['Pause', 'Reading aloud']);
    await page.click('#read-pause');
    await h.answer(page, 'read_pause', { value: true });
    await page.click('#read-pause');
    await h.settle(page);
    await h.pill(page, { state: 'reading', text: 'Getting it ready…' });
    assert.deepEqual(await labels(), ['Pause', 'Getting it ready…']);
    await page.click('#read-stop');
    assert.equal((await h.bar(page)).state, 'idle');
    assert.equal((await commands()).at(-1)[0], 'read_stop');
  });
});

describe('chimes', () => {
  beforeEach(() => fresh());
  const sound = () => page.evaluate(() => window.__fake.sound);

  it('plays two rising notes at a recording start and two falling ones when done, then suspends', async () => {
    await h.pill(page, { state: 'listening', start: true, sounds: true });
    // Waking the audio can hold the page: "Listening…" is drawn first, the notes a frame later.
    assert.equal((await h.bar(page)).state, 'listening');
    assert.equal((await sound()).notes.length, 0);
    await run(17);
    await h.pill(page, { state: 'listening', text: 'more words', sounds: true });
    await h.pill(page, { state: 'done', words: 2, sounds: true });
    const played = await sound();
    assert.deepEqual(played.notes.map((note) => [note.frequency.value, +(note.start - 1).toFixed(3)]),
      [[660, 0], [880, 0.06], [880, 0], [660, 0.06]]);
    const first = played.notes[0];
    assert.equal(first.type, 'sine');
    assert.equal(+(first.stop - first.start).toFixed(3), 0.2);
    assert.deepEqual(first.gain.map(([kind, value, at]) => [kind, value, +(at - first.start).toFixed(3)]),
      [['set', 0, 0], ['linear', 0.12, 0.01], ['exponential', 0.001, 0.18]]);
    assert.equal(played.contexts, 1);
    await run(499);
    assert.equal((await sound()).suspended, 0);
    await run(1);
    assert.equal((await sound()).suspended, 1);
  });

  it('stays silent without sounds and for offers, settings and errors', async () => {
    await h.pill(page, { state: 'listening', start: true, sounds: false });
    await h.pill(page, { state: 'done', words: 2, sounds: false });
    await h.pill(page, { state: 'meeting', id: 1, kind: 'detected', sounds: true });
    await h.pill(page, { state: 'reminder-set', id: 2, text: 'Reminder at 4:00 PM', sounds: true });
    await h.pill(page, { state: 'error', text: 'x', sounds: true });
    assert.equal((await sound()).notes.length, 0);
    await h.pill(page, { state: 'reminder', id: 3, text: 'Call Sam', sounds: true });
    assert.deepEqual((await sound()).notes.map((note) => note.frequency.value), [660, 880]);
  });
});

describe('what the stylesheet shows', () => {
  before(() => fresh());

  const event = { title: 'Quarterly planning with the whole product and design group', date: '2026-10-15',
    start: '12:00', end: '13:30', location: '', notes: '' };
  const states = [
    ['listening', { state: 'listening', start: true, mode: 'dictate', locked: true }, ['badge', 'text']],
    ['thinking', { state: 'thinking' }, ['badge', 'text']],
    ['done', { state: 'done', words: 42 }, ['text']],
    ['done-chips', { state: 'done', words: 42, actions: ['shorter', 'friendlier', 'formal', 'undo'] }, ['actions']],
    ['learned', { state: 'learned', word: 'Tirnelia' }, ['text', 'undo']],
    ['toast', { state: 'toast', text: 'Copied' }, ['text']],
    ['error', { state: 'error', text: 'Didn\'t catch any words' }, ['text']],
    ['meeting', { state: 'meeting', id: 1, kind: 'starting', title: 'Weekly sync', app: 'Zoom' },
      ['badge', 'text', 'meet-take', 'meet-close']],
    ['event', { state: 'event', id: 2, event }, ['text', 'event-add', 'event-close']],
    ['reading', { state: 'reading', text: 'Reading aloud' }, ['text', 'read-pause', 'read-stop']],
    ['task', { state: 'task', text: 'Opening Slack' }, ['badge', 'text', 'task-stop']],
    ['task-confirm', { state: 'task-confirm', text: 'Send the message?' }, ['badge', 'text', 'task-go', 'task-stop']],
    ['reminder-set', { state: 'reminder-set', id: 3, text: 'Reminder at 4:00 PM' }, ['text', 'undo']],
    ['reminder', { state: 'reminder', id: 4, text: 'Call Sam' }, ['badge', 'text', 'remind-close']],
    ['rescue', { state: 'rescue', text: 'Couldn\'t reach Tirnel. Your words are kept.' },
      ['text', 'rescue-retry', 'rescue-close']],
  ];
  const kept = new Set(['listening', 'done-chips', 'meeting', 'event', 'task-confirm', 'rescue']);

  it('shows each state\'s controls and nothing else', async () => {
    for (const [name, payload, visible] of states) {
      await h.pill(page, payload);
      await run(500);
      assert.deepEqual(await h.visibleControls(page), visible, name);
      if (kept.has(name)) await h.screenshot(page, `pill-${name}`);
    }
  });
});

describe('look', () => {
  beforeEach(() => fresh());
  const style = async (selector, property) => {
    await h.finishMotion(page);
    return page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s)).getPropertyValue(p), [selector, property]);
  };

  it('grows the dot with the level while listening and not while thinking', async () => {
    await h.pill(page, { state: 'listening', start: true });
    await h.finishMotion(page);
    const rest = await page.evaluate(() => document.querySelector('.core').getBoundingClientRect().width);
    await h.emit(page, 'level', 1);
    await h.finishMotion(page);
    const loud = await page.evaluate(() => document.querySelector('.core').getBoundingClientRect().width);
    assert.equal(Math.round(rest), 14);
    assert.equal(Math.round(loud * 10) / 10, 23.8);
    await h.pill(page, { state: 'thinking' });
    await h.finishMotion(page);
    assert.equal(await style('.core', 'box-shadow'), 'none');
    assert.equal(await page.evaluate(() => document.querySelector('.core').offsetWidth), 22);
  });

  it('turns the accents cyan in Command Mode but keeps the chips\' pink borders', async () => {
    await h.pill(page, { state: 'done', words: 1, actions: ['shorter'], mode: 'command' });
    assert.equal(await style('#pill', 'border-top-color'), 'rgba(94, 224, 255, 0.25)');
    assert.equal(await style('#actions .chip', 'border-top-color'), 'rgba(255, 122, 198, 0.3)');
    await h.pill(page, { state: 'listening', start: true, mode: 'command', locked: false });
    assert.equal(await style('#badge', 'color'), 'rgb(94, 224, 255)');
  });

  it('never grows wider than its window allows, and keeps an event\'s day and time whole', async () => {
    await h.pill(page, { state: 'event', id: 1, event: { title: 'A very long title '.repeat(12), date: '2026-10-15',
      start: '12:00', end: '13:30', location: '', notes: '' } });
    await h.finishMotion(page);
    const sizes = await page.evaluate(() => {
      const time = document.querySelector('#text > span');
      return { bar: document.getElementById('pill').getBoundingClientRect().width,
        time: time.getBoundingClientRect().width, needed: time.scrollWidth };
    });
    assert.ok(sizes.bar <= 640 - 24, JSON.stringify(sizes));
    assert.ok(sizes.time >= sizes.needed, JSON.stringify(sizes));
  });

  it('shows live words from their newest end, and warnings from their first word', async () => {
    const words = 'one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen ' +
      'seventeen eighteen nineteen twenty twenty-one twenty-two twenty-three';
    await h.pill(page, { state: 'listening', start: true, text: words });
    assert.equal(await style('.caption', 'direction'), 'rtl');
    assert.notEqual(await style('.caption', 'mask-image'), 'none');
    await h.pill(page, { state: 'listening', warn: 'No sound from your microphone. Is it muted?' });
    assert.equal(await style('.caption', 'direction'), 'ltr');
    assert.equal(await style('.caption', 'mask-image'), 'none');
  });
});

describe('interface language', () => {
  it('comes back idle in the new language when the main window changes it', async () => {
    await fresh();
    await h.pill(page, { state: 'toast', text: 'Copied' });
    const main = await h.openPage(context, 'index.html');
    const reloaded = page.waitForEvent('load');
    await main.evaluate(() => localStorage.setItem('ui-language', 'de'));
    await reloaded;
    const shown = await h.bar(page);
    assert.deepEqual([shown.state, shown.caption], ['idle', '']);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
    assert.equal(await page.evaluate(() => document.getElementById('meet-take').textContent), 'Notizen machen');
  });

  const arrivals = [
    ['one on show and one waiting', async () => {
      await h.pill(page, { state: 'reminder', id: 1, text: 'Call Sam', sounds: true });
      await h.pill(page, { state: 'reminder', id: 2, text: 'Water the plants', sounds: true });
    }, true],
    ['both held back by a dictation', async () => {
      await h.pill(page, { state: 'listening', start: true });
      await h.pill(page, { state: 'reminder', id: 1, text: 'Call Sam', sounds: true });
      await h.pill(page, { state: 'reminder', id: 2, text: 'Water the plants', sounds: true });
    }, false],
  ];
  for (const [name, arrive, chimedBefore] of arrivals) {
    it(`keeps the due reminders the user has not closed over the reload: ${name}`, async () => {
      await fresh();
      await arrive();
      const main = await h.openPage(context, 'index.html');
      const changeLanguage = async (language) => {
        const reloaded = page.waitForEvent('load');
        await main.evaluate((l) => localStorage.setItem('ui-language', l), language);
        await reloaded;
        await h.settle(page);
      };
      await changeLanguage('de');
      let shown = await h.bar(page);
      assert.deepEqual([shown.state, shown.caption, shown.badge], ['reminder', 'Call Sam', 'Erinnerung']);
      assert.deepEqual(await commands(), [['reminder_showing', {}]]);
      // The reminder on show before had its sound then; one that waited has it now.
      assert.equal(await page.evaluate(() => window.__fake.sound.notes.length > 0), !chimedBefore);
      await page.click('#remind-close');
      await run(300);
      shown = await h.bar(page);
      assert.deepEqual([shown.state, shown.caption], ['reminder', 'Water the plants']);
      assert.deepEqual(await commands(), [['reminder_remove', { id: 1 }], ['reminder_showing', {}]]);
      // Closed, they stay gone over the next reload.
      await page.click('#remind-close');
      await changeLanguage('en');
      shown = await h.bar(page);
      assert.deepEqual([shown.state, shown.caption], ['idle', '']);
      assert.deepEqual(await commands(), []);
    });
  }

  it('translates its captions but not the user\'s words, and keeps the event time through t', async () => {
    await fresh({ locale: 'de-DE', timezoneId: 'Europe/Berlin' });
    await h.pill(page, { state: 'learned', word: 'Hello' });
    assert.equal((await h.bar(page)).caption, 'Hinzugefügt “Hello” zum Wörterbuch');
    await h.pill(page, { state: 'event', id: 1, event: { title: 'Home', date: '2026-10-17', start: null, end: null,
      location: '', notes: '' } });
    assert.equal((await h.bar(page)).caption, 'Home · Sa., 17. Okt., ganztägig');
    await h.pill(page, { state: 'done', words: 42 });
    assert.equal((await h.bar(page)).caption, '42 Wörter');
    await h.pill(page, { state: 'meeting', id: 2, kind: 'detected', title: 'Home', app: 'Zoom' });
    const shown = await h.bar(page);
    assert.deepEqual([shown.caption, shown.badge], ['Home · In Zoom', 'Meeting erkannt']);
  });
});
