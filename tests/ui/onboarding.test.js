'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { snapshot, sharedBrowser, closing, openMain, openView, text, toastShown, callsOf, onboarding, focused } = require('./main-window');

const browser = sharedBrowser();

describe('onboarding', () => {
  it('starts after the first render unless set up and signed in', async () => {
    const cases = [
      [{ session: true, settings: { onboarded: true } }, false],
      [{ session: true, settings: { onboarded: false } }, true],
      [{ session: true, settings: { onboarded: undefined } }, true],
      [{ session: false, settings: { onboarded: true } }, true],
    ];
    for (const [given, opens] of cases) {
      const page = await openMain(browser(), { get_state: { value: snapshot(given) } });
      await closing(page, async () => {
        const seen = await onboarding(page);
        assert.equal(seen.open, opens, JSON.stringify(given));
        if (opens) assert.deepEqual(seen.shown, ['welcome']);
      });
    }
  });

  it('numbers the account and try steps when signed out, and focuses the address after Get started', async () => {
    const page = await openMain(browser(), { get_state: { value: snapshot({ session: false }) } });
    await closing(page, async () => {
      assert.deepEqual(await onboarding(page), { open: true, shown: ['welcome'], numbers: ['Step 1 of 2', 'Step 2 of 2'], dots: ['on', '', ''] });
      await page.click('text=Get started');
      assert.deepEqual((await onboarding(page)).shown, ['account']);
      assert.deepEqual((await onboarding(page)).dots, ['', 'on', '']);
      assert.notEqual(await focused(page), 'email');
      await page.clock.runFor(50);
      assert.equal(await focused(page), 'email');
    });
  });

  it('leaves the account step out when a session is stored: Step 1 of 1 and two dots', async () => {
    const page = await openMain(browser(), { get_state: { value: snapshot({ settings: { onboarded: false } }) } });
    await closing(page, async () => {
      await page.click('text=Get started');
      assert.deepEqual(await onboarding(page), { open: true, shown: ['try'], numbers: ['', 'Step 1 of 1'], dots: ['', 'on'] });
      await page.clock.runFor(50);
      assert.equal(await focused(page), 'try-box');
    });
  });

  it('writes the user\'s own dictate chord into the welcome and try texts', async () => {
    const settings = { onboarded: false, shortcuts: { ...snapshot().settings.shortcuts, dictate: [0x5B, 0x12, 0x11] } };
    const page = await openMain(browser(), { get_state: { value: snapshot({ settings }) } });
    await closing(page, async () => {
      const slots = await page.evaluate(() => Array.from(document.querySelectorAll('#onboarding [data-combo="dictate"]'))
        .map((slot) => slot.innerHTML));
      assert.deepEqual(slots, Array(2).fill('<kbd>Ctrl</kbd> + <kbd>Alt</kbd> + <kbd>Win</kbd>'));
    });
  });

  it('confirms the try box once any non-blank text lands in it', async () => {
    const page = await openMain(browser(), { get_state: { value: snapshot({ settings: { onboarded: false } }) } });
    await closing(page, async () => {
      await page.click('text=Get started');
      await page.fill('#try-box', '   ');
      assert.equal(await text(page, '#try-feedback'), '');
      await page.fill('#try-box', 'hello there');
      assert.equal(await text(page, '#try-feedback'), "That's it. You're ready to dictate anywhere.");
      await page.fill('#try-box', '');
      assert.equal(await text(page, '#try-feedback'), "That's it. You're ready to dictate anywhere.");
    });
  });

  it('finishes by saving onboarded, turning launch at login on and closing', async () => {
    const page = await openMain(browser(), {
      get_state: { value: snapshot({ settings: { onboarded: false, display_name: 'Ana' } }) },
      save_settings: { value: null },
      set_launch_at_login: { value: null },
    });
    await closing(page, async () => {
      await page.click('text=Get started');
      await h.takeCalls(page);
      await page.click('#finish');
      const calls = (await h.takeCalls(page)).map((call) => [call.command, call.args]);
      // The page is drawn again afterwards, which asks for the AI-app row, the calendars and the microphones.
      assert.deepEqual(calls.map(([command]) => command),
        ['save_settings', 'set_launch_at_login', 'mcp_setup', 'calendar_status', 'list_mics']);
      assert.equal(calls[0][1].settings.onboarded, true);
      assert.deepEqual(calls[1][1], { enabled: true });
      assert.equal((await onboarding(page)).open, false);
      assert.equal(await page.evaluate(() => state.launchAtLogin), true);
    });
  });

  it('still closes when the save fails, with its toast, and stays silent when launch at login fails', async () => {
    const page = await openMain(browser(), {
      get_state: { value: snapshot({ settings: { onboarded: false } }) },
      save_settings: { error: 'disk full' },
      set_launch_at_login: { error: 'no autostart folder' },
    });
    await closing(page, async () => {
      await page.click('text=Get started');
      await page.click('#finish');
      assert.equal((await onboarding(page)).open, false);
      assert.equal(await toastShown(page), "Couldn't save: disk full");
      assert.deepEqual(await page.evaluate(() => [state.settings.onboarded, state.launchAtLogin]), [true, false]);
      assert.equal((await callsOf(page, 'set_launch_at_login')).length, 1);
    });
  });
});

describe('while the service has not answered for the account', () => {
  // From the first call on, cloud_account waits until the test settles it with `answerAccount`.
  function holdAccount() {
    window.__fake.answers.cloud_account = {
      value: new Promise((resolve, reject) => { window.__account = { resolve, reject }; }),
    };
  }
  const open = (settings) => openView(browser(), { state: snapshot({ settings }), view: null, native: [holdAccount] });
  const answerAccount = (page, outcome) => page.evaluate((o) => ('error' in o ? window.__account.reject(o.error)
    : window.__account.resolve(o.value)), outcome);
  const windowShown = (page) => page.evaluate(() => document.querySelector('.shell').checkVisibility({ visibilityProperty: true }));

  for (const onboarded of [false, true]) {
    it(`shows ${onboarded ? 'Home' : 'the onboarding'} at once to a signed-in user who has ${onboarded ? '' : 'not '}finished it`, async () => {
      const page = await open({ onboarded });
      assert.equal(await windowShown(page), true);
      assert.equal((await onboarding(page)).open, !onboarded);
      await page.close();
    });
  }

  const SIGN_IN_AGAIN = { error: 'Please sign in to Tirnel again.' };
  const cases = [
    ['a gone session met on the welcome step counts the account step in', { onboarded: false }, [], SIGN_IN_AGAIN,
      { open: true, shown: ['welcome'], numbers: ['Step 1 of 2', 'Step 2 of 2'], dots: ['on', '', ''] }],
    ['a gone session met past the welcome step sends the user back to sign in', { onboarded: false }, ['text=Get started'], SIGN_IN_AGAIN,
      { open: true, shown: ['account'], numbers: ['Step 1 of 2', 'Step 2 of 2'], dots: ['', 'on', ''] }],
    ['a gone session met on Home starts the onboarding', { onboarded: true }, [], SIGN_IN_AGAIN,
      { open: true, shown: ['welcome'], numbers: ['Step 1 of 2', 'Step 2 of 2'], dots: ['on', '', ''] }],
    ['an account that answers leaves the onboarding where the user is', { onboarded: false }, ['text=Get started'],
      { value: { email: 'ana@example.com' } }, { open: true, shown: ['try'], numbers: ['', 'Step 1 of 1'], dots: ['', 'on'] }],
  ];
  for (const [name, settings, clicks, outcome, seen] of cases) {
    it(name, async () => {
      const page = await open(settings);
      for (const target of clicks) await page.click(target);
      await answerAccount(page, outcome);
      await h.settle(page);
      assert.deepEqual(await onboarding(page), seen);
      assert.equal(await page.evaluate(() => state.keys.session), !('error' in outcome));
      await page.close();
    });
  }
});
