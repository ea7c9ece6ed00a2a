'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { text, shown, toastShown } = require('./main-window');

// The harness pauses the page clock here: Wednesday 14 October 2026, 09:00:01 in New York.
const NOW = Date.parse('2026-10-14T09:00:01-04:00');
const MINUTE = 60000;
const HOUR = 60 * MINUTE;
const WINDOW = { width: 940, height: 660 };

// The local date `back` days before the pinned today (no clock change in mid-October).
const day = (back) => new Date(Date.UTC(2026, 9, 14 - back)).toISOString().slice(0, 10);

function snapshot({ settings = {}, usage = {}, history = [] } = {}) {
  return {
    settings: { history_hours: 24, privacy: false, onboarded: true, ...settings },
    usage,
    history,
    keys: { session: true },
    version: '0.2.31',
    updateReady: null,
    launchAtLogin: false,
    styleRules: [],
  };
}

const item = (fields) => ({ app: 'notepad.exe', text: 'a dictation', raw: '', kind: 'dictation', words: 2, ...fields });

let browser;
before(async () => { browser = await h.launch(); });
after(async () => { await browser.close(); });

// One page per group: a context with the boot answers, opened on the main page.
function mainPage(options) {
  const opened = {};
  before(async () => {
    opened.context = await h.openContext(browser, { viewport: WINDOW, ...options });
    opened.page = await h.openPage(opened.context, 'index.html');
    await h.settle(opened.page);
  });
  after(async () => {
    assert.deepEqual(opened.page.errors, []);
    await opened.context.close();
  });
  return opened;
}

const setUsage = (page, usage) => h.emit(page, 'usage', usage);
const at = (page, time) => page.clock.setSystemTime(new Date(time));

describe('boot', () => {
  it('retries get_state after 200 and 400 ms and renders on the third answer, with no toast', async () => {
    const context = await h.openContext(browser, {
      viewport: WINDOW,
      answers: { get_state: [{ error: 'not ready' }, { error: 'not ready' }, { value: snapshot({ settings: { display_name: 'Ana' } }) }] },
    });
    const page = await h.openPage(context, 'index.html');
    const calls = async () => (await page.evaluate(() => window.__fake.calls)).filter((c) => c.command === 'get_state').length;
    const timeline = [];
    for (const step of [0, 199, 1, 399, 1]) {
      await page.clock.runFor(step);
      await h.settle(page);
      timeline.push([await calls(), await text(page, '#greeting')]);
    }
    assert.deepEqual(timeline, [[1, 'Hello'], [1, 'Hello'], [2, 'Hello'], [2, 'Hello'], [3, 'Good morning, Ana']]);
    assert.equal(await toastShown(page), null);
    assert.deepEqual(page.errors, []);
    await context.close();
  });

  it('gives up after the sixth failure with one toast of the last error, and subscribes once', async () => {
    const failures = [1, 2, 3, 4, 5, 6].map((n) => ({ error: `failure ${n}` }));
    const context = await h.openContext(browser, { viewport: WINDOW, answers: { get_state: failures } });
    const page = await h.openPage(context, 'index.html');
    const toasts = [];
    await page.evaluate(() => {
      window.__toasts = [];
      new MutationObserver(() => window.__toasts.push(document.getElementById('toast').textContent))
        .observe(document.getElementById('toast'), { childList: true });
    });
    for (const pause of [200, 400, 600, 800, 1000, 5000]) {
      await page.clock.runFor(pause);
      await h.settle(page);
    }
    toasts.push(...await page.evaluate(() => window.__toasts));
    const calls = (await h.takeCalls(page)).map((call) => call.command);
    // The one other call asks for a meeting taken on the pill before the page loaded.
    assert.deepEqual(calls.filter((command) => command !== 'meeting_pending'), Array(6).fill('get_state'));
    assert.equal(calls.filter((command) => command === 'meeting_pending').length, 1);
    assert.deepEqual(toasts, ["Couldn't load your settings: failure 6"]);
    assert.equal(await text(page, '#greeting'), 'Hello');
    assert.deepEqual(await page.evaluate(() => window.__fake.subscriptions()),
      { 'history-item': 1, 'history-pruned': 1, usage: 1, 'settings-changed': 1, 'download-saved': 1, 'download-failed': 1,
        milestone: 1, 'update-ready': 1, 'model-progress': 1, 'shortcut-captured': 1,
        'notes-synced': 1, 'notes-line': 1, 'notes-audio': 1, 'notes-interrupted': 1, 'notes-import-reading': 1,
        'notes-import-progress': 1, 'notes-import-writing': 1, 'notes-import-done': 1, 'meeting-take': 1 });
    assert.deepEqual(page.errors, []);
    await context.close();
  });
});

describe('frame and helpers', () => {
  const opened = mainPage({ answers: { get_state: { value: snapshot() }, save_settings: { error: 'disk full' } } });

  it('names applications and keys, and orders modifiers first', async () => {
    const { page } = opened;
    const names = await page.evaluate(() => ['chrome.exe (Gmail)', 'WINWORD.EXE', 'ms-teams.exe', 'figma.exe', 'unknown', '']
      .map(prettyApp));
    assert.deepEqual(names, ['Gmail', 'Word', 'Teams', 'Figma', '', '']);
    const keys = await page.evaluate(() => [0x5B, 0x41, 0x61, 0x7B, 0x5C, 0x87, 0x30, 0xC0].map(keyName));
    assert.deepEqual(keys, ['Win', 'A', 'Num 1', 'F12', 'Key 92', 'F24', '0', '`']);
    const sorted = await page.evaluate(() => [sortKeys([0x5A, 0x12, 0x10]), sortKeys([0x5B, 0x11]), sortKeys([0x42, 0x5B, 0x41])]);
    assert.deepEqual(sorted, [[0x10, 0x12, 0x5A], [0x11, 0x5B], [0x5B, 0x42, 0x41]]);
    assert.equal(await page.evaluate(() => comboEl([0x5B, 0x11]).outerHTML),
      '<span class="combo"><kbd>Ctrl</kbd>+<kbd>Win</kbd></span>');
  });

  it('builds elements from properties, skipping missing children', async () => {
    const built = await opened.page.evaluate(() => {
      const made = el('p', { className: 'x', title: 'tip', translate: false, style: 'color: red' }, 'a', null, el('b', {}, 'b'), undefined, 3);
      return [made.outerHTML, made.translate];
    });
    assert.deepEqual(built, ['<p class="x" title="tip" translate="no" style="color: red;">a<b>b</b>3</p>', false]);
  });

  it('keeps a failed save in the page and says why', async () => {
    const { page } = opened;
    await h.takeCalls(page);
    await page.evaluate(() => saveSettings({ display_name: 'Zoë' }));
    const calls = await h.takeCalls(page);
    assert.equal(calls.length, 1);
    assert.equal(calls[0].command, 'save_settings');
    assert.equal(calls[0].args.settings.display_name, 'Zoë');
    assert.equal(await page.evaluate(() => state.settings.display_name), 'Zoë');
    assert.equal(await toastShown(page), "Couldn't save: disk full");
  });

  it('shows one toast at a time, each for 2200 ms from its own start', async () => {
    const { page } = opened;
    await page.evaluate(() => toast('first'));
    await page.clock.runFor(1000);
    await page.evaluate(() => toast('second'));
    await page.clock.runFor(2199);
    assert.equal(await toastShown(page), 'second');
    await page.clock.runFor(1);
    assert.equal(await toastShown(page), null);
    const pointer = await page.evaluate(() => getComputedStyle(document.getElementById('toast')).pointerEvents);
    assert.equal(pointer, 'none');
  });

  it('never displays a hidden element, whatever its own display rule', async () => {
    const displays = await opened.page.evaluate(() => ['#streak', '#archetype-body', '#view-settings'].map((s) => {
      const element = document.querySelector(s);
      element.hidden = true;
      element.style.display = 'flex';
      const display = getComputedStyle(element).display;
      element.style.display = '';
      return display;
    }));
    assert.deepEqual(displays, ['none', 'none', 'none']);
  });

  it('switches views from the sidebar and marks the current entry', async () => {
    const { page } = opened;
    const look = () => page.evaluate(() => ({
      views: Array.from(document.querySelectorAll('section.view')).filter((v) => !v.hidden).map((v) => v.id),
      active: Array.from(document.querySelectorAll('button.nav.active')).map((b) => b.dataset.view),
      current: Array.from(document.querySelectorAll('button.nav[aria-current="page"]')).map((b) => b.dataset.view),
    }));
    assert.deepEqual(await look(), { views: ['view-home'], active: ['home'], current: ['home'] });
    await page.click('button.nav[data-view="notes"]');
    assert.deepEqual(await look(), { views: ['view-notes'], active: ['notes'], current: ['notes'] });
    await page.click('button.nav[data-view="home"]');
    assert.deepEqual(await look(), { views: ['view-home'], active: ['home'], current: ['home'] });
  });
});

describe('number formats in another locale', () => {
  const opened = mainPage({
    // The English interface in a German session.
    locale: 'de-DE',
    storage: { 'ui-language': 'en' },
    answers: { get_state: { value: snapshot({ usage: { words: 12345, audio_seconds: 60 * 60, daily: {} } }) } },
  });

  it('groups counts by the interface language and writes one-decimal figures with a point', async () => {
    const { page } = opened;
    assert.equal(await text(page, '#stat-words'), '12,345');
    assert.equal(await text(page, '#stat-next'), '12,655 to 25,000');
    // 12,345 words in 60 minutes: 206 wpm, 5.15 (so 5.2) times typing; 248.6 minutes saved.
    assert.equal(await text(page, '#stat-wpm'), '206 wpm');
    assert.equal(await text(page, '#stat-wpm-sub'), '5.2× faster than typing');
    assert.equal(await text(page, '#stat-saved'), '4.1 hr');
  });
});

describe('home', () => {
  const opened = mainPage({ answers: { get_state: { value: snapshot({ settings: { display_name: '  Ana  ' } }) } } });
  const render = async (usage, time = NOW) => {
    await at(opened.page, time);
    await setUsage(opened.page, usage);
  };
  const daily = (words) => Object.fromEntries(words.map((count, back) => [day(back), { words: count }]));

  it('greets by the hour with the trimmed name', async () => {
    const cases = [['04:30', 'Up late, Ana'], ['05:00', 'Good morning, Ana'], ['12:00', 'Good afternoon, Ana'],
      ['16:59', 'Good afternoon, Ana'], ['17:00', 'Good evening, Ana']];
    for (const [clock, greeting] of cases) {
      await render({}, `2026-10-14T${clock}:00-04:00`);
      assert.equal(await text(opened.page, '#greeting'), greeting, clock);
    }
  });

  it('counts the streak back from today, or from yesterday before the first dictation', async () => {
    const { page } = opened;
    const streak = async () => [await shown(page, '#streak'), await text(page, '#streak-days')];
    const cases = [
      [[5, 5, 5], NOW, [true, '3']],
      [[0, 5, 5], NOW, [true, '2']],
      [[5], NOW, [false, '1']],
      // Past midnight, today's words are yesterday's and keep the streak.
      [[5, 5, 5], Date.parse('2026-10-15T00:05:00-04:00'), [true, '3']],
      // A whole day missed ends it.
      [[5, 5, 5], Date.parse('2026-10-16T08:00:00-04:00'), [false, '0']],
      [[5, 0, 5, 5], NOW, [false, '1']],
    ];
    for (const [words, time, expected] of cases) {
      await render({ daily: daily(words) }, time);
      assert.deepEqual(await streak(), expected, `${words} at ${new Date(time).toISOString()}`);
    }
  });

  it('compares the week with the one before', async () => {
    const { page } = opened;
    const week = (thisWeek, lastWeek) => ({ daily: { [day(1)]: { words: thisWeek }, [day(8)]: { words: lastWeek } } });
    const cases = [
      [week(1500, 1000), '1,500', '↑ 50% vs last week', 'hero-delta up'],
      [week(1000, 1000), '1,000', '↑ 0% vs last week', 'hero-delta up'],
      [week(500, 1000), '500', '↓ 50% vs last week', 'hero-delta down'],
      [week(500, 0), '500', 'Your first week. Nice start.', 'hero-delta'],
      [week(0, 1000), '0', 'Your week starts with your first dictation.', 'hero-delta'],
      // The seventh day back is last week's.
      [{ daily: { [day(6)]: { words: 10 }, [day(7)]: { words: 20 } } }, '10', '↓ 50% vs last week', 'hero-delta down'],
    ];
    for (const [usage, words, delta, classes] of cases) {
      await render(usage);
      const line = await page.evaluate(() => document.getElementById('week-delta').className);
      assert.deepEqual([await text(page, '#week-words'), await text(page, '#week-delta'), line], [words, delta, classes]);
    }
  });

  const chart = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#week-chart .wc-col')).map((col) => {
    const bar = col.querySelector('.wc-bar');
    const value = col.querySelector('.wc-value');
    return {
      bar: bar ? Math.round(bar.getBBox().height * 10) / 10 : null,
      stub: col.querySelector('.wc-empty') !== null,
      value: value ? value.textContent : null,
      day: col.querySelector('.wc-day').textContent,
      today: col.querySelector('.wc-day').classList.contains('today'),
      label: col.getAttribute('aria-label'),
    };
  }));

  it('draws the week as bars, stubs and one peak value', async () => {
    const { page } = opened;
    // Oldest first: Thursday 8th to Wednesday 14th.
    await render({ daily: daily([0, 0, 1250, 0, 400, 0, 0].reverse()) });
    const columns = await chart(page);
    assert.deepEqual(columns.map((c) => c.day).join(''), 'TFSSMTW');
    assert.deepEqual(columns.map((c) => c.today), [false, false, false, false, false, false, true]);
    assert.deepEqual(columns.map((c) => c.bar), [null, null, 90, null, 28.8, null, null]);
    assert.deepEqual(columns.map((c) => c.stub), [true, true, false, true, false, true, true]);
    assert.deepEqual(columns.map((c) => c.value), [null, null, '1.3k', null, null, null, null]);
    assert.equal(columns[2].label, 'Saturday: 1,250 words');
    const table = await page.evaluate(() => Array.from(document.querySelectorAll('#week-chart table tr'))
      .map((row) => row.textContent));
    assert.equal(table[2], 'Saturday1250 words');

    await render({ daily: daily([10000, 1]) });
    const tiny = await chart(page);
    assert.deepEqual([tiny[5].bar, tiny[6].bar, tiny[6].value], [3, 90, '10.0k']);

    await render({ daily: daily([0, 0, 0]) });
    const zeros = await chart(page);
    assert.ok(zeros.every((c) => c.stub && c.value === null));
    // Each render replaces the chart; the caption stays.
    assert.equal(await page.evaluate(() => document.querySelectorAll('#week-chart svg, #week-chart figcaption').length), 2);
  });

  it('shows the hovered column\'s label over the column', async () => {
    const { page } = opened;
    await render({ daily: daily([1234]) });
    await page.hover('#week-chart .wc-col:nth-of-type(7)');
    assert.equal(await text(page, '.wc-tip'), 'Wednesday: 1,234 words');
    assert.ok(await shown(page, '.wc-tip'));
    assert.equal(await text(page, '#week-chart .wc-col:nth-of-type(7) .wc-value'), '1.2k');
    await page.mouse.move(0, 0);
    assert.equal(await shown(page, '.wc-tip'), false);
  });

  const style = (page) => page.evaluate(() => ({
    empty: !document.getElementById('archetype-empty').hidden,
    name: document.getElementById('archetype-name').textContent,
    badge: document.getElementById('archetype-badge-img').getAttribute('src')?.replace(/^.*\//, ''),
    trait: document.getElementById('archetype-trait').hidden ? null : document.getElementById('archetype-trait-name').textContent,
    traitLine: document.getElementById('archetype-trait-line').textContent,
    mix: Array.from(document.querySelectorAll('#archetype-mix li')).map((li) => li.textContent),
    bars: Array.from(document.querySelectorAll('#archetype-mix i')).map((i) => i.style.getPropertyValue('--pct')),
  }));

  it('finds the week\'s dictation style from where the words went', async () => {
    const { page } = opened;
    await render({ daily: { [day(0)]: { words: 140, kinds: { email: 100, chat: 40 } } } });
    assert.equal((await style(page)).empty, true);

    await render({ daily: { [day(1)]: { words: 140, kinds: { email: 100, chat: 40 }, meeting_seconds: 600 } } });
    let found = await style(page);
    assert.deepEqual([found.empty, found.name, found.badge], [false, 'The Room Reader', 'meeting.svg']);
    assert.deepEqual(found.mix, ['Meetings82%', 'Email13%', 'Chat5%']);
    assert.deepEqual(found.bars, ['82%', '13%', '5%']);

    const even = { code: 50, email: 50, chat: 50, docs: 50 };
    await render({ daily: { [day(2)]: { kinds: even } } });
    found = await style(page);
    assert.deepEqual([found.name, found.mix], ['The Switchboard', ['Code25%', 'Email25%', 'Chat25%']]);

    await render({ daily: { [day(2)]: { kinds: { other: 300, code: 100 } } } });
    assert.equal((await style(page)).name, 'The Switchboard');

    // Kinds the page does not know are labelled as everything else.
    await render({ daily: { [day(0)]: { kinds: { code: 200, games: 100 } } } });
    found = await style(page);
    assert.deepEqual([found.name, found.mix], ['The Rubber Duck', ['Code67%', 'Everything else33%']]);
  });

  it('picks the first trait that holds', async () => {
    const { page } = opened;
    // Seven days in a row, most words at night: a Night Owl before a Daily Ritual.
    const week = (fields) => Object.fromEntries([0, 1, 2, 3, 4, 5, 6].map((back) => [day(back), { kinds: { chat: 30 }, ...fields }]));
    const cases = [
      [week({ words: 30, night: 20 }), 'Night Owl', 'Most of your words came after 10 pm.'],
      [week({ words: 30, early: 10 }), 'Early Bird', 'You got a head start before 8 am.'],
      [week({ words: 30, dictations: 2, commands: 2 }), 'The Editor', 'You reshape text with Command Mode.'],
      [week({ words: 30 }), 'Daily Ritual', '7 days in a row.'],
      [{ [day(0)]: { words: 300, seconds: 60, kinds: { chat: 300 } } }, 'Speed Talker', '300 words a minute.'],
      [{ [day(0)]: { words: 300, dictations: 5, seconds: 600, kinds: { chat: 300 } } }, 'Long Hauler', 'Your dictations run long and thorough.'],
      [{ [day(0)]: { words: 120, dictations: 10, seconds: 600, kinds: { chat: 160 } } }, 'One-Liner', 'Short, sharp, sent.'],
      [{ [day(0)]: { words: 160, dictations: 4, seconds: 600, kinds: { chat: 160 } } }, null, ''],
    ];
    for (const [days, trait, line] of cases) {
      await render({ daily: days });
      const found = await style(page);
      assert.deepEqual([found.trait, found.trait === null ? '' : found.traitLine], [trait, line], trait);
    }
  });

  it('fits the badge ribbon to the name as translated, squeezing a name too long at 5 px', async () => {
    const fits = await opened.page.evaluate(() => [ribbonFit('The Archivist'), ribbonFit('The Switchboard of Many Long Words')]);
    assert.ok(fits[0].size >= 5.5 && fits[0].size <= 7.5 && fits[0].width === 80, JSON.stringify(fits[0]));
    assert.ok(fits[1].size === 5 && fits[1].width > 80, JSON.stringify(fits[1]));
    const ribbon = await opened.page.evaluate(() => {
      const style = getComputedStyle(document.getElementById('archetype-badge-name'));
      return [style.textOverflow, style.whiteSpace, style.overflow];
    });
    assert.deepEqual(ribbon, ['ellipsis', 'nowrap', 'hidden']);
  });

  it('shows the all-time figures and the next milestone', async () => {
    const { page } = opened;
    const figures = async () => Promise.all(['#stat-words', '#stat-next', '#stat-saved', '#stat-wpm', '#stat-wpm-sub']
      .map((s) => text(page, s)));
    const cases = [
      [{}, ['0', '1,000 to 1,000', '0 min', '–', 'Dictate to find out']],
      [{ words: 999 }, ['999', '1 to 1,000', '25 min', '–', 'Dictate to find out']],
      [{ words: 1000, audio_seconds: 600 }, ['1,000', '4,000 to 5,000', '15 min', '100 wpm', '2.5× faster than typing']],
      [{ words: 4800 }, ['4,800', '200 to 5,000', '2.0 hr', '–', 'Dictate to find out']],
      [{ words: 2384 }, ['2,384', '2,616 to 5,000', '60 min', '–', 'Dictate to find out']],
      [{ words: 1000000 }, ['1,000,000', 'Legendary.', '416.7 hr', '–', 'Dictate to find out']],
      // Speaking slower than typing saves nothing.
      [{ words: 100, audio_seconds: 600 }, ['100', '900 to 1,000', '0 min', '10 wpm', '0.3× faster than typing']],
    ];
    for (const [usage, expected] of cases) {
      await render(usage);
      assert.deepEqual(await figures(), expected, JSON.stringify(usage));
    }
  });

  it('joins in what the account reports for other computers', async () => {
    const { page } = opened;
    const usage = { words: 500, audio_seconds: 0, daily: { [day(0)]: { words: 100, kinds: { chat: 100 } }, [day(1)]: { words: 400 } } };
    await page.evaluate((today) => {
      account = { stats: { devices: 1, words: 2000, dictations: 3, audio_seconds: 0, daily: { [today]: { words: 2000, kinds: { email: 2000 } } } } };
    }, day(0));
    await render(usage);
    assert.deepEqual([await text(page, '#stat-words'), await text(page, '#week-words'), await text(page, '#streak-days')],
      ['2,500', '2,500', '2']);
    assert.equal((await style(page)).name, 'The Inbox Tamer');
    assert.equal((await chart(page))[6].value, '2.1k');
    // A new usage record is joined again.
    await render({ ...usage, words: 600 });
    assert.equal(await text(page, '#stat-words'), '2,600');
    // No other computer: the page's own usage alone.
    await page.evaluate(() => { account.stats.devices = 0; });
    await render(usage);
    assert.equal(await text(page, '#stat-words'), '500');
    await page.evaluate(() => { account = null; });
  });

  it('celebrates a milestone with confetti and a toast, or the toast alone with reduced motion', async () => {
    const { page } = opened;
    const painted = () => page.evaluate(() => {
      const canvas = document.getElementById('confetti');
      if (canvas.width === 0 || canvas.height === 0) return 0;
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let count = 0;
      for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) count += 1;
      return count;
    });
    await h.emit(page, 'milestone', 10000);
    assert.equal(await toastShown(page), '🎉 10,000 words dictated!');
    await page.clock.runFor(100);
    assert.ok(await painted() > 0, 'no confetti drawn');
    await page.clock.runFor(2600);
    assert.equal(await painted(), 0);

    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.evaluate(() => { document.getElementById('confetti').width = 0; });
    await h.emit(page, 'milestone', 25000);
    assert.equal(await toastShown(page), '🎉 25,000 words dictated!');
    await page.clock.runFor(100);
    assert.equal(await painted(), 0);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.flame')).animationName), 'none');
    await page.emulateMedia({ reducedMotion: 'no-preference' });
  });

  it('lets the flame flicker twice, and without end only while hovered', async () => {
    const { page } = opened;
    await render({ daily: daily([5, 5]) });
    const flame = () => page.evaluate(() => {
      const style = getComputedStyle(document.querySelector('.flame'));
      return [style.animationName, style.animationIterationCount, style.animationDuration];
    });
    assert.deepEqual(await flame(), ['flicker', '2', '2.4s']);
    // Drawn by the page at 16 px, not an emoji that the installed fonts may lack.
    assert.deepEqual(await page.evaluate(() => {
      const drawn = document.querySelector('#streak .flame');
      const style = getComputedStyle(drawn);
      return [drawn.textContent.trim(), drawn.querySelectorAll('path').length, style.width, style.height];
    }), ['', 2, '16px', '16px']);
    await page.hover('#streak');
    assert.deepEqual(await flame(), ['flicker', 'infinite', '2.4s']);
    await page.mouse.move(0, 0);
  });
});

describe('history', () => {
  const history = [
    item({ at: NOW - 59 * 1000, text: 'The report is due', raw: 'the report is due', app: 'slack.exe', words: 4 }),
    item({ at: NOW - 61 * 1000, text: 'Shorter version', raw: 'make it shorter REPORT', kind: 'command', app: 'slack.exe', words: 12 }),
    item({ at: NOW - (5 * HOUR + 59 * MINUTE), text: 'same words', raw: 'same words', app: 'unknown' }),
    item({ at: NOW - 6 * HOUR, text: 'line one\nline two', app: 'chrome.exe (Gmail)' }),
    item({ at: Date.parse('2026-10-14T00:10:00-04:00'), text: 'after midnight', app: 'figma.exe' }),
    item({ at: Date.parse('2026-10-13T23:50:00-04:00'), text: 'before midnight' }),
  ];
  const opened = mainPage({ answers: { get_state: { value: snapshot({ history }) }, delete_history: { value: null } } });

  const rows = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#history > *')).map((node) => {
    if (node.classList.contains('day')) return `# ${node.textContent}`;
    if (node.classList.contains('empty')) return `! ${node.querySelector('b').textContent} | ${node.querySelector('p').textContent}`;
    return [node.querySelector('.app-avatar').textContent, node.querySelector('time').textContent,
      node.querySelector('.item-text').textContent, node.querySelector('.meta').textContent].join(' | ');
  }));

  it('lists the kept items newest first under day headers', async () => {
    assert.deepEqual(await rows(opened.page), [
      '# Today',
      'S | just now | The report is due | Slack · 4 words · Show original',
      'S | 1 min ago | Shorter version | Command · Slack · 12 words · Show instruction',
      '? | 5 hr ago | same words | 2 words',
      'G | 3:00 AM | line one\nline two | Gmail · 2 words',
      'F | 12:10 AM | after midnight | Figma · 2 words',
      '# Yesterday',
      'N | 11:50 PM | before midnight | Notepad · 2 words',
    ]);
    const marked = await opened.page.evaluate(() => Array.from(document.querySelectorAll('.item-text'))
      .every((p) => p.getAttribute('translate') === 'no' && getComputedStyle(p).whiteSpace === 'pre-wrap'));
    assert.ok(marked);
  });

  it('shows and hides the instruction of a Command Mode item', async () => {
    const { page } = opened;
    const row = '#history .item:nth-of-type(3)';
    await page.click(`${row} .meta button`);
    assert.equal(await text(page, `${row} .meta button`), 'Hide');
    assert.equal(await text(page, `${row} .original`), 'make it shorter REPORT');
    assert.equal(await page.evaluate((s) => document.querySelector(`${s} .original`).getAttribute('translate'), row), 'no');
    await page.click(`${row} .meta button`);
    assert.equal(await text(page, `${row} .meta button`), 'Show instruction');
    assert.equal(await page.$(`${row} .original`), null);
  });

  it('searches text and first text without regard to case', async () => {
    const { page } = opened;
    await page.fill('#search', '  Report ');
    assert.deepEqual((await rows(page)).map((row) => row.split(' | ')[2] || row),
      ['# Today', 'The report is due', 'Shorter version']);
    await page.fill('#search', 'Nowhere');
    assert.deepEqual(await rows(page), ['! No matches | Nothing in your history mentions “nowhere”.']);
    assert.ok(await shown(page, '#search'));
    await page.fill('#search', '');
    assert.equal((await rows(page)).length, 8);
  });

  it('reaches a row\'s hidden buttons with Tab and shows them with the focus ring', async () => {
    const { page } = opened;
    const opacity = () => page.evaluate(() => getComputedStyle(document.querySelector('#history .item .actions')).opacity);
    assert.equal(await opacity(), '0');
    await page.focus('#clear-history');
    for (let press = 0; press < 4; press += 1) {
      await page.keyboard.press('Tab');
      if (await page.evaluate(() => document.activeElement.classList.contains('icon-btn'))) break;
    }
    const focused = await page.evaluate(() => {
      const button = document.activeElement;
      const style = getComputedStyle(button);
      return [button.title, style.outlineStyle, style.outlineWidth];
    });
    assert.deepEqual(focused, ['Copy', 'solid', '2px']);
    assert.equal(await opacity(), '1');
  });

  it('copies a row\'s text, and says nothing when the clipboard refuses', async () => {
    const { page } = opened;
    await page.evaluate(() => {
      window.__copied = [];
      navigator.clipboard.writeText = async (value) => {
        if (window.__refuse) throw new Error('denied');
        window.__copied.push(value);
      };
    });
    await page.click('#history .item:nth-of-type(5) button[title="Copy"]', { force: true });
    await h.settle(page);
    assert.deepEqual(await page.evaluate(() => window.__copied), ['line one\nline two']);
    assert.equal(await toastShown(page), 'Copied');
    await page.clock.runFor(2200);
    await page.evaluate(() => { window.__refuse = true; });
    await page.click('#history .item:nth-of-type(5) button[title="Copy"]', { force: true });
    await h.settle(page);
    assert.equal(await toastShown(page), null);
  });

  it('prepends a new item and drops the ones the retention no longer covers', async () => {
    const { page } = opened;
    await h.emit(page, 'history-item', item({ at: NOW, text: 'fresh one', app: 'code.exe' }));
    assert.equal((await rows(page))[1], 'V | just now | fresh one | VS Code · 2 words');
    // 24 hours after the item from yesterday evening.
    await at(page, Date.parse('2026-10-14T23:51:00-04:00'));
    await h.emit(page, 'history-pruned');
    const texts = (await rows(page)).map((row) => row.split(' | ')[2] || row);
    assert.ok(!texts.includes('before midnight'));
    assert.ok(texts.includes('after midnight'));
    assert.equal(await page.evaluate(() => state.history.some((kept) => kept.text === 'before midnight')), false);
    await at(page, NOW);
  });

  it('deletes every item with the row\'s time, and leaves them when the command fails', async () => {
    const { page } = opened;
    await h.emit(page, 'history-item', item({ at: NOW - 1000, text: 'twin a' }));
    await h.emit(page, 'history-item', item({ at: NOW - 1000, text: 'twin b' }));
    await h.takeCalls(page);
    await h.answer(page, 'delete_history', { error: 'locked' });
    await page.click('#history .item:nth-of-type(2) button[title="Delete"]', { force: true });
    await h.settle(page);
    let texts = (await rows(page)).map((row) => row.split(' | ')[2]);
    assert.ok(texts.includes('twin a') && texts.includes('twin b'));
    assert.equal(await toastShown(page), null);

    await h.answer(page, 'delete_history', { value: null });
    await page.click('#history .item:nth-of-type(2) button[title="Delete"]', { force: true });
    await h.settle(page);
    texts = (await rows(page)).map((row) => row.split(' | ')[2]);
    assert.ok(!texts.includes('twin a') && !texts.includes('twin b'));
    const calls = await h.takeCalls(page);
    assert.deepEqual(calls.map((call) => [call.command, call.args]),
      [['delete_history', { at: NOW - 1000 }], ['delete_history', { at: NOW - 1000 }]]);
  });

  it('clears everything on a second click within 3 seconds only', async () => {
    const { page } = opened;
    await h.takeCalls(page);
    await page.click('#clear-history');
    assert.equal(await text(page, '#clear-history'), 'Click again to clear all');
    await page.clock.runFor(3000);
    assert.equal(await text(page, '#clear-history'), 'Clear');
    assert.deepEqual(await h.takeCalls(page), []);

    await page.click('#clear-history');
    await page.clock.runFor(2000);
    await page.click('#clear-history');
    await h.settle(page);
    assert.deepEqual((await h.takeCalls(page)).map((call) => [call.command, call.args]), [['delete_history', { at: null }]]);
    assert.deepEqual(await rows(page), ['! Nothing here yet | What you dictate stays here for 24 hours, so you never lose a word.']);
    assert.deepEqual([await shown(page, '#search'), await shown(page, '#clear-history')], [false, false]);
    await page.clock.runFor(1000);
    assert.equal(await text(page, '#clear-history'), 'Clear');
  });
});

describe('history settings', () => {
  it('applies privacy and the one-hour retention to the page\'s copy', async () => {
    const cases = [
      [{ privacy: true }, [item({ at: NOW - 1000 })], 0, '! History is off | Dictations aren\'t saved on this PC. Change this in Settings.'],
      [{ history_hours: 1 }, [item({ at: NOW - 59 * MINUTE })], 2 * MINUTE,
        '! Nothing here yet | What you dictate stays here for an hour, so you never lose a word.'],
    ];
    const context = await h.openContext(browser, { viewport: WINDOW });
    for (const [settings, history, later, message] of cases) {
      await context.addInitScript((answer) => { window.__fake.answers.get_state = answer; }, { value: snapshot({ settings, history }) });
      const page = await h.openPage(context, 'index.html');
      await h.settle(page);
      await page.clock.runFor(later);
      await h.emit(page, 'history-pruned');
      const look = await page.evaluate(() => [document.querySelector('#history').textContent,
        document.getElementById('search').hidden, document.getElementById('clear-history').hidden, state.history.length]);
      assert.deepEqual(look, [message.slice(2).replace(' | ', ''), true, true, 0], JSON.stringify(settings));
      assert.deepEqual(page.errors, []);
      await page.close();
    }
    await context.close();
  });
});

describe('layout and screenshots', () => {
  const usage = {
    words: 18420,
    audio_seconds: 7260,
    daily: Object.fromEntries([[0, 820], [1, 1240], [2, 0], [3, 460], [4, 1010], [5, 300], [6, 90], [8, 2100]].map(([back, words]) =>
      [day(back), { words, dictations: Math.ceil(words / 40), seconds: words / 2.4, kinds: { email: words * 0.5, chat: words * 0.3, code: words * 0.2 } }])),
  };
  const history = [
    item({ at: NOW - 40 * 1000, text: 'Thanks for the notes, I\'ll send the summary to the team before noon.', raw: 'thanks for the notes ill send the summary to the team before noon', app: 'outlook.exe', words: 14 }),
    item({ at: NOW - 25 * MINUTE, text: 'Let\'s move the review to Thursday.', raw: 'make this friendlier', kind: 'command', app: 'slack.exe', words: 6 }),
    item({ at: NOW - 3 * HOUR, text: 'Fix the null check in the parser before the release.', app: 'code.exe', words: 10 }),
    item({ at: Date.parse('2026-10-13T18:20:00-04:00'), text: 'Draft the quarterly update for the board.', app: 'winword.exe', words: 7 }),
  ];
  const answers = { get_state: { value: snapshot({ settings: { display_name: 'Ana' }, usage, history }) } };

  it('fits the smallest window: the sidebar keeps its width and only the view scrolls', async () => {
    const context = await h.openContext(browser, { viewport: { width: 780, height: 540 }, answers });
    const page = await h.openPage(context, 'index.html');
    await h.settle(page);
    const frame = await page.evaluate(() => {
      const main = document.querySelector('main');
      const overflowing = Array.from(document.querySelectorAll('#view-home *'))
        .filter((node) => node.getBoundingClientRect().right > main.getBoundingClientRect().right + 0.5)
        .map((node) => node.id || node.className);
      return {
        sidebar: document.querySelector('.sidebar').getBoundingClientRect().width,
        bodyScrolls: document.scrollingElement.scrollHeight > innerHeight || document.scrollingElement.scrollWidth > innerWidth,
        mainScrolls: main.scrollHeight > main.clientHeight,
        sideways: main.scrollWidth > main.clientWidth,
        overflowing,
      };
    });
    assert.deepEqual(frame, { sidebar: 210, bodyScrolls: false, mainScrolls: true, sideways: false, overflowing: [] });
    assert.deepEqual(page.errors, []);
    await context.close();
  });

  for (const language of ['en', 'de']) {
    it(`leaves screenshots of Home and its history (${language})`, async () => {
      const locale = language === 'de' ? 'de-DE' : 'en-US';
      const context = await h.openContext(browser, { viewport: WINDOW, locale, answers, storage: { 'ui-language': language } });
      const page = await h.openPage(context, 'index.html');
      await h.settle(page);
      if (language === 'de') assert.equal(await text(page, '.history-head h2'), 'Verlauf');
      await h.screenshot(page, `main-home-${language}`);
      await page.evaluate(() => document.querySelector('.history-head').scrollIntoView());
      await h.screenshot(page, `main-history-${language}`);
      assert.deepEqual(page.errors, []);
      await context.close();
    });
  }
});
