'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { snapshot, openView, toastShown, shown, saves, texts } = require('./main-window');

let browser;
before(async () => { browser = await h.launch(); });
after(async () => { await browser.close(); });

const CONTROLS = ['#format-level', '#language', '#translate-to', '#email-client', '#display-name', '#mic', '#history-keep',
  '#notes-keep'];
const SWITCHES = ['#auto-learn', '#voice-commands', '#launch', '#sounds', '#mute-media', '#meeting-detect'];
const shownValues = (page) => page.evaluate(([controls, switches]) => ({
  ...Object.fromEntries(controls.map((s) => [s, document.querySelector(s).value])),
  ...Object.fromEntries(switches.map((s) => [s, document.querySelector(s).checked])),
}), [CONTROLS, SWITCHES]);

describe('settings view: what it shows', () => {
  const cases = [
    {
      name: 'values outside the options show the nearest one; missing switches count as on',
      state: snapshot({
        settings: { format_level: 'light', language: 'de-CH', translate_to: undefined, email_client: undefined,
          display_name: 'Ana', auto_learn: false, voice_commands: undefined, sounds: false, mute_media: true,
          history_hours: 12, meeting_detect: undefined, notes_days: 60, mic: 'USB Mic' },
        launchAtLogin: true,
      }),
      mics: ['Headset', 'Webcam'],
      showing: { '#format-level': 'light', '#language': 'de-CH', '#translate-to': '', '#email-client': 'auto',
        '#display-name': 'Ana', '#mic': '', '#history-keep': '24', '#notes-keep': '90', '#auto-learn': false,
        '#voice-commands': true, '#launch': true, '#sounds': false, '#mute-media': true, '#meeting-detect': true },
    },
    {
      name: 'stored values that are options show as themselves',
      state: snapshot({
        settings: { format_level: 'off', language: 'multi', translate_to: 'German', email_client: 'outlook',
          voice_commands: false, privacy: true, history_hours: 1, meeting_detect: false, notes_days: 365, mic: 'Webcam' },
      }),
      mics: ['Headset', 'Webcam'],
      showing: { '#format-level': 'off', '#language': 'multi', '#translate-to': 'German', '#email-client': 'outlook',
        '#display-name': '', '#mic': 'Webcam', '#history-keep': 'off', '#notes-keep': '365', '#auto-learn': true,
        '#voice-commands': false, '#launch': false, '#sounds': true, '#mute-media': false, '#meeting-detect': false },
    },
    {
      name: 'one hour of history',
      state: snapshot({ settings: { history_hours: 1, notes_days: 30 } }),
      mics: [],
      showing: { '#history-keep': '1', '#notes-keep': '30' },
    },
  ];
  for (const { name, state, mics, showing } of cases) {
    it(name, async () => {
      const page = await openView(browser, { state, answers: { list_mics: { value: mics } } });
      const values = await shownValues(page);
      for (const [selector, value] of Object.entries(showing)) assert.equal(values[selector], value, selector);
      assert.deepEqual(await texts(page, '#mic option'), ['System default', ...mics]);
      // Showing writes nothing back.
      assert.deepEqual(await saves(page), []);
      await page.close();
    });
  }

  it('offers the 67 dictation languages, English once and first, and only the default mic when listing fails', async () => {
    const page = await openView(browser, { answers: { list_mics: { error: 'no audio' } } });
    const values = await page.evaluate(() => Array.from(document.querySelectorAll('#language option')).map((o) => o.value));
    assert.equal(values.length, 67);
    assert.deepEqual(values.slice(0, 4), ['en', 'multi', 'af', 'ar']);
    assert.equal(values.filter((value) => value === 'en').length, 1);
    const grouped = await page.evaluate(() => document.querySelectorAll('#language optgroup[label="All languages"] option').length);
    assert.equal(grouped, 65);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#translate-to option').length), 21);
    assert.deepEqual(await texts(page, '#mic option'), ['System default']);
    await page.close();
  });
});

describe('settings view: what each control saves', () => {
  const cases = [
    ['#format-level', (p) => p.selectOption('#format-level', 'high'), { format_level: 'high' }],
    ['#mic', (p) => p.selectOption('#mic', 'Headset'), { mic: 'Headset' }],
    ['#mic default', (p) => p.selectOption('#mic', ''), { mic: '' }],
    ['#language', (p) => p.selectOption('#language', 'pt-BR'), { language: 'pt-BR' }],
    ['#email-client', (p) => p.selectOption('#email-client', 'gmail'), { email_client: 'gmail' }],
    ['#translate-to off', (p) => p.selectOption('#translate-to', ''), { translate_to: '' }],
    ['#voice-commands', (p) => p.click('#voice-commands + span'), { voice_commands: false }],
    ['#auto-learn', (p) => p.click('#auto-learn + span'), { auto_learn: false }],
    ['#sounds', (p) => p.click('#sounds + span'), { sounds: false }],
    ['#mute-media', (p) => p.click('#mute-media + span'), { mute_media: true }],
    ['#meeting-detect', (p) => p.click('#meeting-detect + span'), { meeting_detect: false }],
    ['#notes-keep', (p) => p.selectOption('#notes-keep', '365'), { notes_days: 365 }],
    ['#history-keep off', (p) => p.selectOption('#history-keep', 'off'), { privacy: true, history_hours: 24 }],
    ['#history-keep 1', (p) => p.selectOption('#history-keep', '1'), { privacy: false, history_hours: 1 }],
  ];
  for (const [name, act, patch] of cases) {
    it(`${name} saves ${JSON.stringify(patch)} in the whole record`, async () => {
      const state = snapshot({ settings: { mic: 'Headset', translate_to: 'German' } });
      const page = await openView(browser, { state, answers: { list_mics: { value: ['Headset'] } } });
      await act(page);
      await h.settle(page);
      const sent = await saves(page);
      assert.equal(sent.length, 1);
      assert.deepEqual(sent[0], { ...state.settings, ...patch });
      assert.equal(await toastShown(page), null);
      await page.close();
    });
  }

  it('stores a name trimmed when the field is left, and greets with it at once', async () => {
    const page = await openView(browser);
    await page.fill('#display-name', '  Ana  ');
    assert.deepEqual(await saves(page), []);
    await page.press('#display-name', 'Enter');
    await h.settle(page);
    assert.deepEqual((await saves(page)).map((s) => s.display_name), ['Ana']);
    assert.equal(await page.evaluate(() => document.getElementById('greeting').textContent), 'Good morning, Ana');
    await page.close();
  });

  it('tells in which language dictation will be written, but not for "Off"', async () => {
    const page = await openView(browser);
    await page.selectOption('#translate-to', 'German');
    await h.settle(page);
    assert.equal(await toastShown(page), 'Everything you dictate will be written in German.');
    assert.deepEqual((await saves(page)).map((s) => s.translate_to), ['German']);
    await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
    await page.selectOption('#translate-to', '');
    await h.settle(page);
    assert.equal(await toastShown(page), null);
    await page.close();
  });

  it('keeps a failed save in the control and the page, and says why', async () => {
    const page = await openView(browser, { answers: { save_settings: { error: 'disk full' } } });
    await page.selectOption('#format-level', 'off');
    await h.settle(page);
    assert.equal(await toastShown(page), "Couldn't save: disk full");
    assert.equal(await page.evaluate(() => [document.getElementById('format-level').value, state.settings.format_level].join()),
      'off,off');
    await page.close();
  });

  it('redraws the history after "Don\'t keep", and does not bring it back with "24 hours"', async () => {
    const now = Date.parse('2026-10-14T09:00:01-04:00');
    const history = [{ at: now - 60000, app: 'notepad.exe', text: 'kept words', raw: '', kind: 'dictation', words: 2 }];
    const page = await openView(browser, { state: snapshot({ history }) });
    const rows = () => page.evaluate(() => document.querySelectorAll('#history .item').length);
    assert.equal(await rows(), 1);
    // The fake bridge keeps the record sent, which the page changes later: read each save at once.
    const sent = [];
    await page.selectOption('#history-keep', 'off');
    await h.settle(page);
    sent.push(...(await saves(page)).map((s) => [s.privacy, s.history_hours]));
    assert.equal(await rows(), 0);
    assert.equal(await page.evaluate(() => document.querySelector('#history .empty b').textContent), 'History is off');
    await page.selectOption('#history-keep', '24');
    await h.settle(page);
    sent.push(...(await saves(page)).map((s) => [s.privacy, s.history_hours]));
    assert.equal(await rows(), 0);
    assert.deepEqual(sent, [[true, 24], [false, 24]]);
    await page.close();
  });
});

describe('settings view: app language, launch at login and the update offer', () => {
  it('stores the interface language, reloads in it, and writes no setting', async () => {
    const page = await openView(browser);
    assert.equal(await page.evaluate(() => document.getElementById('ui-language').value), 'auto');
    await Promise.all([page.waitForEvent('load'), page.selectOption('#ui-language', 'de')]);
    await h.settle(page);
    const after = await page.evaluate(() => ({
      stored: localStorage.getItem('ui-language'),
      shown: document.getElementById('ui-language').value,
      lang: document.documentElement.lang,
      calls: window.__fake.calls.map((call) => call.command),
    }));
    assert.deepEqual(after, { stored: 'de', shown: 'de', lang: 'de', calls: after.calls });
    assert.ok(!after.calls.includes('save_settings'));
    assert.equal(await page.evaluate(() => document.querySelector('#view-settings h1').textContent), 'Einstellungen');
    await page.close();
  });

  it('switches start at login on, and puts the switch back when the system refuses', async () => {
    const page = await openView(browser, { answers: { set_launch_at_login: [{ value: null }, { error: 'no autostart folder' }] } });
    await page.click('#launch + span');
    await h.settle(page);
    assert.deepEqual(await h.takeCalls(page), [{ command: 'set_launch_at_login', args: { enabled: true } }]);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('launch').checked, state.launchAtLogin]), [true, true]);
    await page.click('#launch + span');
    await h.settle(page);
    assert.deepEqual(await h.takeCalls(page), [{ command: 'set_launch_at_login', args: { enabled: false } }]);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('launch').checked, state.launchAtLogin]), [true, true]);
    assert.equal(await toastShown(page), "Couldn't change that: no autostart folder");
    await page.close();
  });

  it('hides the update button until an update is ready', async () => {
    const page = await openView(browser);
    assert.equal(await shown(page, '#update-btn'), false);
    await h.emit(page, 'update-ready', '0.3.0');
    assert.equal(await shown(page, '#update-btn'), true);
    assert.equal(await texts(page, '#update-btn').then((t) => t[0]), 'Update to 0.3.0 · Restart');
    await page.close();
  });

  it('offers the update found at boot, installs it on a click and keeps the button when refused', async () => {
    const page = await openView(browser, {
      state: snapshot({ updateReady: '0.2.32' }),
      answers: { install_update: [{ error: 'Finish your dictation first.' }, { value: null }] },
    });
    assert.deepEqual(await texts(page, '#update-btn'), ['Update to 0.2.32 · Restart']);
    await page.click('#update-btn');
    await h.settle(page);
    assert.equal(await toastShown(page), 'Finish your dictation first.');
    assert.equal(await shown(page, '#update-btn'), true);
    await page.click('#update-btn');
    await h.settle(page);
    assert.deepEqual((await h.takeCalls(page)).map((call) => call.command), ['install_update', 'install_update']);
    await page.close();
  });
});

describe('writing-style chips', () => {
  const rules = [
    { key: 'chat|no_exclamation||', label: 'No exclamation points, in chat' },
    { key: 'email|word|hi|hello', label: '“hello”, not “hi”, in emails' },
    { key: 'email|signoff||Best', label: 'Sign off with “Best”, in emails' },
  ];
  const chips = (page) => texts(page, '#style-rules .chip > span');

  it('stays hidden without learned rules', async () => {
    const page = await openView(browser);
    assert.equal(await shown(page, '#style-rules-row'), false);
    await page.close();
  });

  it('forgets the middle rule and keeps the others in order; forgetting all hides the row', async () => {
    const page = await openView(browser, { state: snapshot({ styleRules: rules }) });
    assert.deepEqual(await chips(page), rules.map((rule) => rule.label));
    assert.equal(await page.getAttribute('#style-rules .chip > span', 'translate'), 'no');
    await page.click('#style-rules .chip:nth-child(2) button[title="Forget this"]');
    await h.settle(page);
    assert.deepEqual(await h.takeCalls(page), [{ command: 'remove_style_rule', args: { key: rules[1].key } }]);
    assert.deepEqual(await chips(page), [rules[0].label, rules[2].label]);
    assert.equal(await shown(page, '#style-rules-row'), true);
    for (let left = 2; left > 0; left -= 1) {
      await page.click('#style-rules .chip button');
      await h.settle(page);
    }
    assert.equal(await shown(page, '#style-rules-row'), false);
    await page.close();
  });

  it('keeps the chip when forgetting fails, without a message', async () => {
    const page = await openView(browser, { state: snapshot({ styleRules: rules.slice(0, 1) }), answers: { remove_style_rule: { error: 'disk full' } } });
    await page.click('#style-rules .chip button');
    await h.settle(page);
    assert.deepEqual(await chips(page), [rules[0].label]);
    assert.equal(await toastShown(page), null);
    await page.close();
  });

  it('shows a rule learned from the pill while the view is open', async () => {
    const page = await openView(browser);
    await h.answer(page, 'get_state', { value: snapshot({ styleRules: rules.slice(1, 2), settings: { vocabulary: ['Tirnel', 'Dana'] } }) });
    await h.emit(page, 'settings-changed');
    await h.settle(page);
    assert.deepEqual(await chips(page), [rules[1].label]);
    assert.equal(await shown(page, '#style-rules-row'), true);
    await page.close();
  });
});

describe('settings layout', () => {
  // For each select shown, the options whose text the closed select would cut: the select is
  // measured against a copy of it holding only that option, at its natural width.
  const cutOptions = (page) => page.evaluate(() => {
    const cut = [];
    for (const select of document.querySelectorAll('#view-settings select')) {
      if (!select.checkVisibility()) continue;
      const width = select.getBoundingClientRect().width;
      for (const option of select.querySelectorAll('option')) {
        const copy = select.cloneNode(false);
        copy.removeAttribute('id');
        copy.style.cssText = 'position: absolute; width: auto; min-width: 0; max-width: none; visibility: hidden';
        copy.append(option.cloneNode(true));
        select.parentElement.append(copy);
        if (copy.getBoundingClientRect().width > width + 0.5) cut.push(`${select.id}: ${option.textContent}`);
        copy.remove();
      }
    }
    return cut;
  });
  const darkLists = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#view-settings select')).map((select) => {
    const style = getComputedStyle(select);
    const option = getComputedStyle(select.querySelector('option'));
    return [style.colorScheme, option.backgroundColor, option.color];
  }).filter(([scheme, background, colour], at, all) => at === all.findIndex((other) =>
    other[0] === scheme && other[1] === background && other[2] === colour)));

  for (const language of ['en', 'de']) {
    it(`shows every select's values whole, with dark lists (${language})`, async () => {
      const page = await openView(browser, {
        state: snapshot({ settings: { format_level: 'light' } }),
        storage: { 'ui-language': language },
        answers: { local_download: { error: 'The downloaded speech model didn\'t match. Try again.' } },
      });
      assert.deepEqual(await cutOptions(page), []);
      assert.deepEqual(await darkLists(page), [['dark', 'rgb(19, 18, 23)', 'rgb(244, 241, 236)']]);
      await page.click('#model-list .model:first-child button');
      await h.settle(page);
      await page.evaluate(() => document.getElementById('format-level').scrollIntoView({ block: 'start' }));
      await h.screenshot(page, `settings-dictation-${language}`);
      await page.evaluate(() => document.getElementById('model-list').scrollIntoView({ block: 'center' }));
      await h.screenshot(page, `settings-models-${language}`);
      await page.close();
    });
  }
});
