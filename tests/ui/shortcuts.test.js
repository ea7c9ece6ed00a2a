'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { DEFAULT_SHORTCUTS, snapshot, sharedBrowser, closing, openMain, text, toastShown, takeCommands, callsOf } =
  require('./main-window');

const browser = sharedBrowser();

const ROWS = ['dictate', 'hands_free', 'command', 'paste_last', 'copy_last', 'cancel'];

// Each row's keys cell as the user reads it: the chord's key caps, or the recording line, and its button.
const rows = (page) =>
  page.evaluate(() => Array.from(document.querySelectorAll('#shortcuts .row[data-action]')).map((row) => {
    const cell = row.querySelector('.keys-cell');
    const combo = cell.querySelector('.combo');
    const keys = combo.classList.contains('recording')
      ? combo.textContent
      : Array.from(combo.querySelectorAll('kbd')).map((key) => key.textContent).join('+');
    return [row.dataset.action, keys, cell.querySelector('button').textContent];
  }));
const rowOf = async (page, action) => (await rows(page)).find(([name]) => name === action);

// Signed in and set up, on the settings view.
async function settingsPage(answers = {}, settings = {}) {
  const page = await openMain(browser(), { get_state: { value: snapshot({ settings }) }, ...answers });
  await page.click('button.nav[data-view="settings"]');
  await h.takeCalls(page);
  return page;
}
const change = (page, action) => page.click(`#shortcuts .row[data-action="${action}"] .keys-cell button`);
const captured = (page, keys) => h.emit(page, 'shortcut-captured', keys);

describe('shortcut rows', () => {
  it('draw each chord modifiers first, whatever the stored order, with a Change button', async () => {
    const shortcuts = { ...DEFAULT_SHORTCUTS, dictate: [91, 17], command: [18, 91, 17], copy_last: [0x5A, 16, 0x04], cancel: [] };
    const page = await settingsPage({}, { shortcuts });
    await closing(page, async () => {
      assert.deepEqual(await rows(page), [
        ['dictate', 'Ctrl+Win', 'Change'],
        ['hands_free', 'Ctrl+Win+Space', 'Change'],
        ['command', 'Ctrl+Alt+Win', 'Change'],
        ['paste_last', 'Shift+Alt+Z', 'Change'],
        ['copy_last', 'Shift+Z+Middle click', 'Change'],
        ['cancel', '', 'Change'],
      ]);
      assert.equal(await page.evaluate(() => document.querySelector('.home-sub [data-combo]').innerHTML),
        '<kbd>Ctrl</kbd> + <kbd>Win</kbd>');
    });
  });

  it('restore the defaults, in the rows and in the hints', async () => {
    const shortcuts = Object.fromEntries(ROWS.map((action, index) => [action, [0x70 + index]]));
    const page = await settingsPage({ reset_shortcuts: { value: DEFAULT_SHORTCUTS } }, { shortcuts });
    await closing(page, async () => {
      assert.equal(await text(page, '.home-sub [data-combo]'), 'F1');
      await page.click('#reset-shortcuts');
      assert.deepEqual((await takeCommands(page)).map((call) => call.command), ['reset_shortcuts']);
      assert.deepEqual((await rows(page)).map(([, keys]) => keys),
        ['Ctrl+Win', 'Ctrl+Win+Space', 'Ctrl+Alt+Win', 'Shift+Alt+Z', 'Shift+Alt+X', 'Esc']);
      assert.equal(await text(page, '.home-sub [data-combo]'), 'Ctrl + Win');
      assert.equal(await toastShown(page), 'Shortcuts restored');
    });
  });
});

describe('recording a chord', () => {
  it('asks the native side to record, saves the captured keys and redraws', async () => {
    const saved = { ...DEFAULT_SHORTCUTS, dictate: [17, 18] };
    const page = await settingsPage({ set_shortcut: { value: saved } });
    await closing(page, async () => {
      await change(page, 'dictate');
      assert.deepEqual(await takeCommands(page), [{ command: 'capture_shortcut', args: { start: true } }]);
      assert.deepEqual(await rowOf(page, 'dictate'), ['dictate', 'Press your shortcut…', 'Cancel']);
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.combo.recording')).animationName), 'pulse');
      await captured(page, [17, 18]);
      assert.deepEqual(await takeCommands(page), [{ command: 'set_shortcut', args: { action: 'dictate', keys: [17, 18] } }]);
      assert.deepEqual(await rowOf(page, 'dictate'), ['dictate', 'Ctrl+Alt', 'Change']);
      assert.equal(await text(page, '.home-sub [data-combo]'), 'Ctrl + Alt');
      assert.equal(await toastShown(page), 'Shortcut saved');
    });
  });

  it('shows each refusal of the native side unchanged and keeps the old chord', async () => {
    // An empty recording never reaches set_shortcut, so its "No keys pressed" cannot come back.
    const refusals = [
      [[17, 16, 18, 0x5A], 'Use at most three keys'],
      [[17, 20], "Caps Lock can't be used"],
      [[0x5A], 'Add a modifier (Ctrl, Alt, Shift or Win) so normal typing isn\'t affected'],
      [[17, 91], 'That shortcut is already used for another action'],
      [[17, 0x51], 'Settings could not be written: disk full'],
    ];
    const page = await settingsPage();
    await closing(page, async () => {
      for (const [keys, sentence] of refusals) {
        await h.answer(page, 'set_shortcut', { error: sentence });
        await change(page, 'command');
        await captured(page, keys);
        assert.equal(await toastShown(page), sentence);
        assert.deepEqual(await rowOf(page, 'command'), ['command', 'Ctrl+Alt+Win', 'Change']);
      }
      assert.deepEqual(await callsOf(page, 'set_shortcut'), refusals.map(([keys]) => ({ action: 'command', keys })));
    });
  });

  it('tells the user when the recording ended without keys, and saves nothing', async () => {
    const page = await settingsPage();
    await closing(page, async () => {
      await change(page, 'cancel');
      await captured(page, []);
      assert.equal(await toastShown(page), 'No shortcut recorded. Click Change to try again.');
      assert.deepEqual(await rowOf(page, 'cancel'), ['cancel', 'Esc', 'Change']);
      assert.deepEqual((await takeCommands(page)).map((call) => call.command), ['capture_shortcut']);
    });
  });

  it('moves the recording to another row, restarting it natively', async () => {
    const page = await settingsPage({ set_shortcut: { value: { ...DEFAULT_SHORTCUTS, copy_last: [16, 18, 0x43] } } });
    await closing(page, async () => {
      await change(page, 'paste_last');
      await change(page, 'copy_last');
      assert.deepEqual(await takeCommands(page), Array(2).fill({ command: 'capture_shortcut', args: { start: true } }));
      assert.deepEqual((await rows(page)).filter(([, , button]) => button === 'Cancel').map(([action]) => action), ['copy_last']);
      await captured(page, [16, 18, 0x43]);
      assert.deepEqual(await callsOf(page, 'set_shortcut'), [{ action: 'copy_last', keys: [16, 18, 0x43] }]);
    });
  });
});

describe('leaving a recording', () => {
  // Each way out stops the native recording; a capture that arrives later only redraws.
  const ways = [
    ['Cancel', (page) => page.click('#shortcuts .keys-cell button:text("Cancel")')],
    ['a view switch', (page) => page.click('button.nav[data-view="dictionary"]')],
    ['losing the focus', (page) => page.evaluate(() => window.dispatchEvent(new Event('blur')))],
    ['hiding the page', (page) => page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
    })],
  ];
  for (const [way, leave] of ways) {
    it(`by ${way}`, async () => {
      const page = await settingsPage();
      await closing(page, async () => {
        await change(page, 'hands_free');
        await h.takeCalls(page);
        await leave(page);
        // The Notes view asks for its notes once it is shown, after the recording was stopped.
        const commands = (await takeCommands(page)).filter((call, index) => index === 0 || !call.command.startsWith('notes_'));
        assert.deepEqual(commands, [{ command: 'capture_shortcut', args: { start: false } }]);
        assert.equal(await page.evaluate(() => capturing), null);
        assert.deepEqual(await rowOf(page, 'hands_free'), ['hands_free', 'Ctrl+Win+Space', 'Change']);
        await captured(page, [17, 0x48]);
        assert.deepEqual(await takeCommands(page), []);
        assert.equal(await toastShown(page), null);
      });
    });
  }

  it('is nothing to stop when no recording runs', async () => {
    const page = await settingsPage();
    await closing(page, async () => {
      await page.click('button.nav[data-view="home"]');
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      assert.deepEqual(await takeCommands(page), []);
    });
  });
});

describe('keys pressed in the main window', () => {
  it('go to the chord machine, without repeats, and held keys are released when the focus leaves', async () => {
    const page = await settingsPage({ window_key: { error: 'hook not running' } });
    await closing(page, async () => {
      const keys = async () => (await h.takeCalls(page)).map((call) => [call.args.vk, call.args.down]);
      await page.keyboard.down('Control');
      await page.keyboard.down('Meta');
      await page.keyboard.down('Meta');
      await page.keyboard.up('Meta');
      await page.keyboard.down('KeyA');
      assert.deepEqual(await keys(), [[17, true], [91, true], [91, false], [65, true]]);
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      assert.deepEqual((await keys()).sort(), [[17, false], [65, false]]);
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      assert.deepEqual(await keys(), []);
      await page.keyboard.up('KeyA');
      await page.keyboard.up('Control');
      assert.deepEqual(await keys(), [[65, false], [17, false]]);
    });
  });
});
