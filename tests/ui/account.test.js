'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { snapshot, sharedBrowser, closing, openMain, text, shown, toastShown, takeCommands, callsOf, onboarding, focused } = require('./main-window');

const NEW_CODE = "New code sent. If it isn't there in a minute, check your spam folder.";

const browser = sharedBrowser();

const feedback = (page, selector) =>
  page.evaluate((s) => {
    const line = document.querySelector(s);
    return [line.textContent, line.className];
  }, selector);

// A signed-out page on the account step, at its address stage.
async function atEmailStage(answers) {
  const page = await openMain(browser(), { get_state: { value: snapshot({ session: false }) }, ...answers });
  await page.click('text=Get started');
  return page;
}

// The same with the address sent and answered with the id L1.
async function atCodeStage(answers = {}) {
  const page = await atEmailStage({
    cloud_start_login: { value: 'L1' },
    cloud_account: { value: { email: 'ana@example.com' } },
    ...answers,
  });
  await page.fill('#email', 'ana@example.com');
  await page.click('#email-form button[type="submit"]');
  await h.takeCalls(page);
  return page;
}

describe('sending the address', () => {
  it('shows the code stage with the trimmed address and focuses the code', async () => {
    const page = await atEmailStage({ cloud_start_login: { value: 'L1' } });
    await closing(page, async () => {
      await h.takeCalls(page);
      await page.evaluate(() => {
        // Set the value without the browser's own sanitising of typed e-mail addresses.
        const input = document.getElementById('email');
        input.type = 'text';
        input.value = '  ana@example.com ';
      });
      await page.click('#email-form button[type="submit"]');
      assert.deepEqual(await callsOf(page, 'cloud_start_login'), [{ email: '  ana@example.com ' }]);
      assert.equal(await text(page, '#sent-to'), 'ana@example.com');
      assert.deepEqual([await shown(page, '#email-stage'), await shown(page, '#code-stage')], [false, true]);
      assert.equal(await focused(page), 'code');
      assert.equal(await page.evaluate(() => document.getElementById('sent-to').translate), false);
    });
  });

  it('shows a refusal under the form, keeps the stage and enables Continue again', async () => {
    const page = await atEmailStage({ cloud_start_login: { error: "Couldn't reach Tirnel. Check your connection." } });
    await closing(page, async () => {
      await page.fill('#email', 'ana@example.com');
      await page.press('#email', 'Enter');
      assert.deepEqual(await feedback(page, '#email-feedback'), ["Couldn't reach Tirnel. Check your connection.", 'feedback bad']);
      assert.deepEqual([await shown(page, '#email-stage'), await shown(page, '#code-stage')], [true, false]);
      assert.equal(await page.isDisabled('#email-form button[type="submit"]'), false);
      await page.clock.runFor(10000);
      assert.deepEqual(await callsOf(page, 'cloud_poll_login'), []);
    });
  });
});

describe('waiting for the sign-in', () => {
  it('polls every 2 seconds, keeps the rhythm while a poll is outstanding, and completes once', async () => {
    const page = await atCodeStage();
    await closing(page, async () => {
      // The first poll hangs until released; the second answers that the session is stored.
      await page.evaluate(() => {
        window.__fake.answers.cloud_poll_login = [
          { value: new Promise((resolve) => { window.releasePoll = resolve; }) },
          { value: { stored: true } },
        ];
      });
      await page.clock.runFor(1999);
      assert.deepEqual(await callsOf(page, 'cloud_poll_login'), []);
      await page.clock.runFor(1);
      assert.deepEqual(await callsOf(page, 'cloud_poll_login'), [{ loginId: 'L1' }]);
      await page.clock.runFor(2000);
      const calls = (await takeCommands(page)).map((call) => call.command);
      // The account refresh also fills the workspace picker.
      assert.deepEqual(calls, ['cloud_poll_login', 'cloud_account', 'workspace_request']);
      assert.deepEqual((await onboarding(page)).shown, ['try']);
      assert.equal(await page.evaluate(() => state.keys.session), true);
      assert.equal(await text(page, '#account-email'), 'ana@example.com');
      // The late answer of the first poll changes nothing, and polling has stopped.
      await page.evaluate(() => window.releasePoll({ stored: true }));
      await page.clock.runFor(6000);
      assert.deepEqual(await takeCommands(page), []);
      assert.deepEqual((await onboarding(page)).shown, ['try']);
    });
  });

  it('treats failed polls as pending and completes when the link is clicked', async () => {
    const page = await atCodeStage({ cloud_poll_login: [{ error: 'Something went wrong. Try again.' }, { value: null }, { value: {} }] });
    await closing(page, async () => {
      await page.clock.runFor(4000);
      assert.deepEqual((await onboarding(page)).shown, ['account']);
      assert.deepEqual(await feedback(page, '#code-feedback'), ['', 'feedback']);
      await page.clock.runFor(2000);
      assert.deepEqual((await onboarding(page)).shown, ['try']);
    });
  });
});

describe('typing the code', () => {
  it('sends the sixth character at once, typed or pasted; shorter codes only on Enter or Verify', async () => {
    const page = await atCodeStage({ cloud_submit_code: { value: null }, cloud_poll_login: { value: null } });
    await closing(page, async () => {
      await page.type('#code', '12345');
      assert.deepEqual(await takeCommands(page), []);
      await page.press('#code', 'Enter');
      assert.deepEqual((await takeCommands(page)).map((call) => [call.command, call.args]),
        [['cloud_submit_code', { loginId: 'L1', code: '12345' }], ['cloud_poll_login', { loginId: 'L1' }]]);
      await page.type('#code', '6');
      assert.deepEqual(await callsOf(page, 'cloud_submit_code'), [{ loginId: 'L1', code: '123456' }]);
      await page.fill('#code', '654321');
      assert.deepEqual(await callsOf(page, 'cloud_submit_code'), [{ loginId: 'L1', code: '654321' }]);
      // Still pending: the code stage stays.
      assert.deepEqual((await onboarding(page)).shown, ['account']);
      assert.equal(await shown(page, '#code-stage'), true);
    });
  });

  it('completes a code the cloud has already accepted', async () => {
    const page = await atCodeStage({ cloud_submit_code: { value: null }, cloud_poll_login: { value: { stored: true } } });
    await closing(page, async () => {
      await page.fill('#code', '123456');
      assert.deepEqual((await onboarding(page)).shown, ['try']);
      assert.deepEqual((await onboarding(page)).numbers, ['Step 1 of 2', 'Step 2 of 2']);
      await page.clock.runFor(2000);
      assert.deepEqual(await callsOf(page, 'cloud_poll_login'), [{ loginId: 'L1' }]);
    });
  });

  it('shows the refusal of a wrong code and keeps polling', async () => {
    const page = await atCodeStage({ cloud_submit_code: { error: 'That code is wrong or expired.' }, cloud_poll_login: { value: null } });
    await closing(page, async () => {
      await page.fill('#code', '000000');
      assert.deepEqual(await feedback(page, '#code-feedback'), ['That code is wrong or expired.', 'feedback bad']);
      assert.deepEqual((await takeCommands(page)).map((call) => call.command), ['cloud_submit_code']);
      await page.clock.runFor(2000);
      assert.deepEqual(await callsOf(page, 'cloud_poll_login'), [{ loginId: 'L1' }]);
    });
  });
});

describe('a new code and another address', () => {
  it('resends to the shown address, polls with the new id, and waits 30 seconds', async () => {
    const page = await atCodeStage({ cloud_poll_login: { value: null } });
    await closing(page, async () => {
      await h.answer(page, 'cloud_start_login', { value: 'L2' });
      await page.fill('#code', '12');
      await page.click('#resend-code');
      assert.deepEqual(await callsOf(page, 'cloud_start_login'), [{ email: 'ana@example.com' }]);
      assert.deepEqual(await feedback(page, '#code-feedback'), [NEW_CODE, 'feedback ok']);
      assert.equal(await page.inputValue('#code'), '');
      assert.equal(await focused(page), 'code');
      assert.equal(await page.isDisabled('#resend-code'), true);
      await page.clock.runFor(2000);
      assert.deepEqual(await callsOf(page, 'cloud_poll_login'), [{ loginId: 'L2' }]);
      await page.clock.runFor(27999);
      assert.equal(await page.isDisabled('#resend-code'), true);
      await page.clock.runFor(1);
      assert.equal(await page.isDisabled('#resend-code'), false);
    });
  });

  it('keeps the button disabled for 30 seconds after a failed resend too', async () => {
    const page = await atCodeStage({ cloud_poll_login: { value: null } });
    await closing(page, async () => {
      await h.answer(page, 'cloud_start_login', { error: 'Something went wrong. Try again.' });
      await page.click('#resend-code');
      assert.deepEqual(await feedback(page, '#code-feedback'), ['Something went wrong. Try again.', 'feedback bad']);
      await page.clock.runFor(29999);
      assert.equal(await page.isDisabled('#resend-code'), true);
      await page.clock.runFor(1);
      assert.equal(await page.isDisabled('#resend-code'), false);
      await page.clock.runFor(0);
      assert.ok((await callsOf(page, 'cloud_poll_login')).every((args) => args.loginId === 'L1'));
    });
  });

  it('goes back to the address, keeping it, and stops polling', async () => {
    const page = await atCodeStage({ cloud_poll_login: { value: { stored: true } } });
    await closing(page, async () => {
      await page.click('#change-email');
      assert.deepEqual([await shown(page, '#email-stage'), await shown(page, '#code-stage')], [true, false]);
      assert.equal(await page.inputValue('#email'), 'ana@example.com');
      assert.equal(await focused(page), 'email');
      await page.clock.runFor(10000);
      assert.deepEqual(await takeCommands(page), []);
      assert.deepEqual((await onboarding(page)).shown, ['account']);
    });
  });
});

describe('the account', () => {
  const account = {
    email: 'ana@example.com',
    stats: { devices: 1, words: 1000, dictations: 10, audio_seconds: 300, daily: {} },
  };

  it('is shown in Settings at boot, with the other computers\' words in the home numbers', async () => {
    const page = await openMain(browser(), { get_state: { value: snapshot() }, cloud_account: { value: account } });
    await closing(page, async () => {
      assert.equal(await text(page, '#account-email'), 'ana@example.com');
      assert.equal(await page.evaluate(() => document.getElementById('account-email').translate), false);
      assert.equal(await text(page, '#stat-words'), '1,000');
      assert.equal((await onboarding(page)).open, false);
    });
  });

  it('is not asked for without a session', async () => {
    const page = await openMain(browser(), { get_state: { value: snapshot({ session: false }) }, cloud_account: { value: account } });
    await closing(page, async () => {
      assert.deepEqual(await callsOf(page, 'cloud_account'), []);
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      assert.deepEqual(await callsOf(page, 'cloud_account'), []);
    });
  });

  it('is refreshed on focus: a refused session starts the onboarding, any other failure is ignored', async () => {
    const page = await openMain(browser(), { get_state: { value: snapshot() }, cloud_account: { value: account } });
    await closing(page, async () => {
      await h.answer(page, 'cloud_account', { error: "Couldn't reach Tirnel. Check your connection." });
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      assert.equal((await onboarding(page)).open, false);
      assert.equal(await text(page, '#account-email'), 'ana@example.com');
      assert.equal(await page.evaluate(() => account.email), 'ana@example.com');
      await h.answer(page, 'cloud_account', { error: 'Please sign in to Tirnel again.' });
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      assert.deepEqual(await onboarding(page), { open: true, shown: ['welcome'], numbers: ['Step 1 of 2', 'Step 2 of 2'], dots: ['on', '', ''] });
      assert.equal(await page.evaluate(() => state.keys.session), false);
    });
  });

  it('refused at boot starts the onboarding with the account step', async () => {
    const page = await openMain(browser(), {
      get_state: { value: snapshot() },
      cloud_account: { error: 'Please sign in to Tirnel again.' },
    });
    await closing(page, async () => {
      await page.click('text=Get started');
      assert.deepEqual((await onboarding(page)).shown, ['account']);
    });
  });

  it('signs out into the onboarding, and signing in again runs on to Finish setup', async () => {
    const page = await openMain(browser(), {
      get_state: { value: snapshot({ launchAtLogin: false }) },
      cloud_account: { value: account },
      cloud_logout: { value: null },
      cloud_start_login: { value: 'L9' },
      cloud_poll_login: { value: { stored: true } },
      save_settings: { value: null },
      set_launch_at_login: { value: null },
    });
    await closing(page, async () => {
      await page.click('button.nav[data-view="settings"]');
      await h.takeCalls(page);
      await page.click('#sign-out');
      assert.deepEqual((await takeCommands(page)).map((call) => call.command), ['cloud_logout']);
      assert.deepEqual((await onboarding(page)).shown, ['welcome']);
      assert.equal(await page.evaluate(() => [state.keys.session, account]).then(JSON.stringify), '[false,null]');
      assert.equal(await text(page, '#account-email'), 'ana@example.com');
      await page.click('text=Get started');
      await page.fill('#email', 'ana@example.com');
      await page.press('#email', 'Enter');
      await page.clock.runFor(2000);
      assert.deepEqual((await onboarding(page)).shown, ['try']);
      await h.takeCalls(page);
      await page.click('#finish');
      assert.deepEqual((await takeCommands(page)).map((call) => [call.command, call.args.enabled]),
        [['save_settings', undefined], ['set_launch_at_login', true], ['mcp_setup', undefined], ['calendar_status', undefined],
          ['list_mics', undefined]]);
      assert.equal((await onboarding(page)).open, false);
      assert.equal(await toastShown(page), null);
    });
  });
});
