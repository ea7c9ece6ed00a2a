// The main window's page: the page-wide state and helpers, navigation, the boot that loads
// the state from the native side, the subscriptions to its events, and Home with its
// figures and the history list.
'use strict';

const bridge = window.__TIRNEL__;
const invoke = (command, args) => bridge.core.invoke(command, args);
const listen = (name, handler) => bridge.event.listen(name, handler);

let state = { settings: {}, usage: {}, history: [], keys: {}, launchAtLogin: false };
// The account record of the signed-in user; its `stats` are what other computers reported.
let account = null;

const TYPING_WPM = 40;
const UI_BASE = new URL('.', (document.currentScript && document.currentScript.src) || location.href).href;
const badgeUrl = (key) => new URL(`badges/${key}.svg`, UI_BASE).href;

const KEY_NAMES = {
  0x04: 'Middle click', 0x05: 'Mouse 4', 0x06: 'Mouse 5', 0x08: 'Backspace', 0x09: 'Tab', 0x0D: 'Enter',
  0x10: 'Shift', 0x11: 'Ctrl', 0x12: 'Alt', 0x13: 'Pause', 0x14: 'Caps Lock', 0x1B: 'Esc', 0x20: 'Space',
  0x21: 'Page Up', 0x22: 'Page Down', 0x23: 'End', 0x24: 'Home', 0x25: '←', 0x26: '↑', 0x27: '→', 0x28: '↓',
  0x2D: 'Insert', 0x2E: 'Delete', 0x5B: 'Win', 0x5D: 'Menu', 0xBA: ';', 0xBB: '=', 0xBC: ',', 0xBD: '-',
  0xBE: '.', 0xBF: '/', 0xC0: '`', 0xDB: '[', 0xDC: '\\', 0xDD: ']', 0xDE: "'",
};
const MODIFIER_ORDER = [0x11, 0x10, 0x12, 0x5B];

const KNOWN_APPS = {
  chrome: 'Chrome', msedge: 'Edge', firefox: 'Firefox', code: 'VS Code', slack: 'Slack', discord: 'Discord',
  outlook: 'Outlook', olk: 'Outlook', winword: 'Word', notepad: 'Notepad', windowsterminal: 'Terminal',
  cursor: 'Cursor', notion: 'Notion', teams: 'Teams', 'ms-teams': 'Teams',
};

const ICONS = {
  copy: '<rect x="8" y="8" width="12" height="12" rx="2.5"/><path d="M16 8V6.5A2.5 2.5 0 0 0 13.5 4h-7A2.5 2.5 0 0 0 4 6.5v7A2.5 2.5 0 0 0 6.5 16H8"/>',
  trash: '<path d="M4 7h16M9.5 7V4.5h5V7M6 7l1 13h10l1-13M10 11v5.5M14 11v5.5"/>',
};

// Sentences that say where the program keeps things, for the platform it runs on (the native
// side names it; the markup holds Windows' ones until the state is loaded).
const PLATFORM_TEXTS = {
  windows: {
    lightweight: 'A 4 MB native app, not a bundled browser. Your PC stays fast.',
    clipboard: 'Your dictation no longer shows up in Windows clipboard history.',
    keyring: 'Apple asks other apps to use an app-specific password, not your Apple Account password. Make one at account.apple.com under Sign-In and Security, then paste it here. It stays on this PC, in Windows Credential Manager.',
  },
  linux: {
    lightweight: 'A small native app on your desktop\'s own web engine, not a bundled browser. Your PC stays fast.',
    clipboard: 'Clipboard managers are asked to leave your dictation out of their history.',
    keyring: 'Apple asks other apps to use an app-specific password, not your Apple Account password. Make one at account.apple.com under Sign-In and Security, then paste it here. It stays on this PC, in your desktop\'s keyring.',
  },
};
const platformText = (name) => (PLATFORM_TEXTS[state.platform] || PLATFORM_TEXTS.windows)[name];

// ---- Helpers -------------------------------------------------------------------------------

const $ = (selector, root) => (root || document).querySelector(selector);
const $$ = (selector, root) => Array.from((root || document).querySelectorAll(selector));

function el(tag, props, ...children) {
  const element = document.createElement(tag);
  if (props) for (const [name, value] of Object.entries(props)) element[name] = value;
  for (const child of children) {
    if (child === null || child === undefined) continue;
    element.append(child instanceof Node ? child : String(child));
  }
  return element;
}

function icon(path) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.innerHTML = path;
  return svg;
}

let toastTimer = null;
function showToast(...content) {
  const box = $('#toast');
  box.replaceChildren(...content);
  box.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => box.classList.remove('show'), 2200);
}

function toast(message) {
  showToast(String(message));
}

// A sentence of the dictionaries in the page's language, with `values` (paths, the system's
// own words) in place of its {0} and {1} as they are: never translated, and never split
// where they happen to look like the sentence.
function toastSentence(sentence, values) {
  const parts = window.sentenceOf(String(sentence)).split(/\{(\d)\}/);
  showToast(...parts.map((part, at) => (at % 2 === 0 ? part : userText('span', {}, String(values[Number(part)] ?? '')))));
}

async function saveSettings(patch) {
  Object.assign(state.settings, patch);
  try {
    await invoke('save_settings', { settings: state.settings });
  } catch (error) {
    toast(`Couldn't save: ${error}`);
  }
}

function ask(dialog) {
  return new Promise((resolve) => {
    const form = $('form', dialog);
    const onSubmit = (event) => finish(event.submitter && event.submitter.value ? event.submitter.value : '');
    const onCancel = () => finish('');
    function finish(value) {
      form.removeEventListener('submit', onSubmit);
      dialog.removeEventListener('cancel', onCancel);
      resolve(value);
    }
    form.addEventListener('submit', onSubmit);
    dialog.addEventListener('cancel', onCancel);
    dialog.showModal();
  });
}

function prettyApp(exe) {
  const text = String(exe || '');
  if (text === '' || text === 'unknown') return '';
  const inside = /\(([^()]*)\)\s*$/.exec(text);
  if (inside) return inside[1];
  const base = text.replace(/\.exe$/i, '');
  const known = KNOWN_APPS[base.toLowerCase()];
  if (known) return known;
  return base.charAt(0).toUpperCase() + base.slice(1);
}

function keyName(code) {
  if (Object.prototype.hasOwnProperty.call(KEY_NAMES, code)) return KEY_NAMES[code];
  if ((code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5A)) return String.fromCharCode(code);
  if (code >= 0x60 && code <= 0x69) return `Num ${code - 0x60}`;
  if (code >= 0x70 && code <= 0x87) return `F${code - 0x6F}`;
  return `Key ${code}`;
}

function sortKeys(codes) {
  const rank = (code) => {
    const at = MODIFIER_ORDER.indexOf(code);
    return at < 0 ? MODIFIER_ORDER.length : at;
  };
  return codes.slice().sort((a, b) => rank(a) - rank(b));
}

function comboEl(codes) {
  const combo = el('span', { className: 'combo' });
  sortKeys(codes).forEach((code, index) => {
    if (index > 0) combo.append('+');
    combo.append(el('kbd', {}, keyName(code)));
  });
  return combo;
}

// Counts with the digit grouping of the interface language; one-decimal figures always with a point.
const counts = new Intl.NumberFormat(window.uiLocale);
const grouped = (count) => counts.format(Math.round(Number(count) || 0));
const oneDecimal = (value) => (Number(value) || 0).toFixed(1);
const num = (value) => Number(value) || 0;
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const reducedMotion = () => window.matchMedia('(prefers-reduced-motion: reduce)').matches;

function renderAll() {
  renderStats();
  renderHistory();
  renderWords();
  renderSnippets();
  renderSettings();
  renderWhatsNew();
  renderTourCard();
  renderTip();
}

// ---- Dates ---------------------------------------------------------------------------------

const pad2 = (value) => String(value).padStart(2, '0');
const dayKey = (date) => `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;

// The n local dates ending with the date of `end`, oldest first.
function lastDays(n, end = new Date()) {
  const days = [];
  for (let back = n - 1; back >= 0; back -= 1) days.push(new Date(end.getFullYear(), end.getMonth(), end.getDate() - back));
  return days;
}

// ---- Home: usage ---------------------------------------------------------------------------

const KIND_LABELS = {
  prompt: 'AI prompts', email: 'Email', chat: 'Chat', code: 'Code', notes: 'Notes', docs: 'Documents',
  search: 'Web search', other: 'Everything else', meeting: 'Meetings', thinking: 'Thinking out loud',
};
const ARCHETYPES = {
  prompt: ['The Delegator', 'You talk, the machines get to work.'],
  email: ['The Inbox Tamer', "Replies out before the coffee's cold."],
  chat: ['The Quick Draw', 'First to answer, every thread.'],
  code: ['The Rubber Duck', 'You explain the bug out loud, and it listens.'],
  notes: ['The Archivist', 'Nothing you think gets lost.'],
  docs: ['The Drafter', 'Pages, not posts.'],
  search: ['The Rabbit Holer', 'One question always leads to six more.'],
  meeting: ['The Room Reader', 'You were in the conversation, not the notes.'],
  thinking: ['The Pacer', 'Your best ideas happen on your feet.'],
  mixed: ['The Switchboard', 'Every app gets a word in.'],
};
const ARCHETYPE_MIN_WORDS = 150;
const MILESTONES = [1000, 5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000];
const MEETING_WORDS_PER_MINUTE = 65;
const THINKING_WORDS_PER_MINUTE = 130;
const DAY_MEMBERS = ['words', 'dictations', 'seconds', 'night', 'early', 'commands', 'meeting_seconds', 'thinking_seconds'];

function mergeDay(mine, theirs) {
  const day = {};
  for (const member of DAY_MEMBERS) day[member] = num(mine && mine[member]) + num(theirs && theirs[member]);
  const kinds = {};
  for (const source of [mine && mine.kinds, theirs && theirs.kinds]) {
    for (const [kind, words] of Object.entries(source || {})) kinds[kind] = num(kinds[kind]) + num(words);
  }
  day.kinds = kinds;
  return day;
}

let merged = { usage: null, stats: null, value: null };
// The page's usage joined with what the account reports for the user's other computers.
function allUsage() {
  const usage = state.usage || {};
  const stats = account && account.stats;
  if (!stats || num(stats.devices) === 0) return usage;
  if (merged.usage === usage && merged.stats === stats) return merged.value;
  const daily = {};
  const mine = usage.daily || {};
  const theirs = stats.daily || {};
  for (const key of new Set([...Object.keys(mine), ...Object.keys(theirs)])) daily[key] = mergeDay(mine[key], theirs[key]);
  const value = {
    words: num(usage.words) + num(stats.words),
    dictations: num(usage.dictations) + num(stats.dictations),
    audio_seconds: num(usage.audio_seconds) + num(stats.audio_seconds),
    daily,
  };
  merged = { usage, stats, value };
  return value;
}

const dayOf = (usage, date) => (usage.daily || {})[dayKey(date)] || {};

function streakDays() {
  const usage = allUsage();
  const words = (date) => num(dayOf(usage, date).words);
  const now = new Date();
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  if (words(day) <= 0) day.setDate(day.getDate() - 1);
  let streak = 0;
  while (words(day) > 0) {
    streak += 1;
    day.setDate(day.getDate() - 1);
  }
  return streak;
}

const sumOver = (days, member) => days.reduce((sum, day) => sum + num(day[member]), 0);
const speedOf = (words, minutes, floor) => (minutes > floor ? Math.round(words / minutes) : 0);

function weekSummary() {
  const usage = allUsage();
  const days = lastDays(7).map((date) => dayOf(usage, date));
  const words = sumOver(days, 'words');
  const minutes = sumOver(days, 'seconds') / 60;
  return {
    words,
    minutes,
    speed: speedOf(words, minutes, 0.1),
    saved: Math.max(0, Math.round(words / TYPING_WPM - minutes)),
    streak: streakDays(),
  };
}

const TRAITS = [
  [(w) => w.words >= 150 && w.night >= 0.4 * w.words, 'Night Owl', () => 'Most of your words came after 10 pm.'],
  [(w) => w.words >= 150 && w.early >= 0.3 * w.words, 'Early Bird', () => 'You got a head start before 8 am.'],
  [(w) => w.commands >= 10 && w.commands >= 0.2 * w.dictations, 'The Editor', () => 'You reshape text with Command Mode.'],
  [(w) => w.streak >= 7, 'Daily Ritual', (w) => `${w.streak} days in a row.`],
  [(w) => w.speed >= 150, 'Speed Talker', (w) => `${w.speed} words a minute.`],
  [(w) => w.dictations >= 5 && w.words / w.dictations >= 60, 'Long Hauler', () => 'Your dictations run long and thorough.'],
  [(w) => w.dictations >= 10 && w.words / w.dictations <= 12, 'One-Liner', () => 'Short, sharp, sent.'],
];

// The week's archetype, its trait and where the words went; null below the minimum.
function weekArchetype() {
  const usage = allUsage();
  const days = lastDays(7).map((date) => dayOf(usage, date));
  const mix = new Map();
  const add = (kind, words) => mix.set(kind, (mix.get(kind) || 0) + words);
  for (const day of days) for (const [kind, words] of Object.entries(day.kinds || {})) add(kind, num(words));
  const meeting = Math.round((sumOver(days, 'meeting_seconds') / 60) * MEETING_WORDS_PER_MINUTE);
  const thinking = Math.round((sumOver(days, 'thinking_seconds') / 60) * THINKING_WORDS_PER_MINUTE);
  if (meeting !== 0) add('meeting', meeting);
  if (thinking !== 0) add('thinking', thinking);
  const total = Array.from(mix.values()).reduce((sum, words) => sum + words, 0);
  if (total < ARCHETYPE_MIN_WORDS) return null;

  // Array.prototype.sort is stable: equal counts keep the order their kinds entered the mix.
  const ranked = Array.from(mix).filter(([, words]) => words > 0).sort((a, b) => b[1] - a[1]);
  const [topKind, topWords] = ranked[0];
  const key = topKind === 'other' || topWords < 0.35 * total || !ARCHETYPES[topKind] ? 'mixed' : topKind;

  const week = {
    words: sumOver(days, 'words'),
    dictations: sumOver(days, 'dictations'),
    night: sumOver(days, 'night'),
    early: sumOver(days, 'early'),
    commands: sumOver(days, 'commands'),
    streak: streakDays(),
  };
  week.speed = speedOf(week.words, sumOver(days, 'seconds') / 60, 0.5);
  const rule = TRAITS.find(([holds]) => holds(week));
  return {
    key,
    name: ARCHETYPES[key][0],
    line: ARCHETYPES[key][1],
    trait: rule ? { name: rule[1], line: rule[2](week) } : null,
    mix: ranked.slice(0, 3).map(([kind, words]) => ({
      kind,
      label: KIND_LABELS[kind] || KIND_LABELS.other,
      share: Math.round((words / total) * 100),
    })),
  };
}

// ---- Home: rendering -----------------------------------------------------------------------

function greetingText() {
  const hour = new Date().getHours();
  const greeting = hour < 5 ? 'Up late' : hour < 12 ? 'Good morning' : hour < 17 ? 'Good afternoon' : 'Good evening';
  const name = String(state.settings.display_name || '').trim();
  return name ? `${greeting}, ${name}` : greeting;
}

function renderAllTime() {
  const usage = allUsage();
  const words = num(usage.words);
  const minutes = num(usage.audio_seconds) / 60;
  const saved = Math.max(0, words / TYPING_WPM - minutes);
  const speed = speedOf(words, minutes, 0.1);
  $('#stat-words').textContent = grouped(words);
  const next = MILESTONES.find((milestone) => milestone > words);
  $('#stat-next').textContent = next ? `${grouped(next - words)} to ${grouped(next)}` : 'Legendary.';
  $('#stat-saved').textContent = saved >= 60 ? `${oneDecimal(saved / 60)} hr` : `${Math.round(saved)} min`;
  $('#stat-wpm').textContent = speed ? `${speed} wpm` : '–';
  $('#stat-wpm-sub').textContent = speed ? `${oneDecimal(speed / TYPING_WPM)}× faster than typing` : 'Dictate to find out';
}

function renderStreak() {
  const streak = streakDays();
  $('#streak').hidden = streak < 2;
  $('#streak-days').textContent = String(streak);
}

function renderWeek() {
  const usage = allUsage();
  const values = lastDays(7).map((date) => num(dayOf(usage, date).words));
  const week = values.reduce((sum, words) => sum + words, 0);
  const before = lastDays(7, new Date(Date.now() - 7 * 86400000))
    .reduce((sum, date) => sum + num(dayOf(usage, date).words), 0);
  $('#week-words').textContent = grouped(week);
  const delta = $('#week-delta');
  delta.className = 'hero-delta';
  if (week === 0) {
    delta.textContent = 'Your week starts with your first dictation.';
  } else if (before === 0) {
    delta.textContent = 'Your first week. Nice start.';
  } else {
    const change = Math.round(((week - before) / before) * 100);
    delta.textContent = change >= 0 ? `↑ ${change}% vs last week` : `↓ ${-change}% vs last week`;
    delta.classList.add(change >= 0 ? 'up' : 'down');
  }
  renderWeekChart(values);
}

const SVG_NS = 'http://www.w3.org/2000/svg';
function svgEl(tag, attributes) {
  const element = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, String(value));
  return element;
}

const CHART = { width: 300, height: 132, base: 108, tallest: 90, bar: 22 };
const chartValue = (words) => (words >= 1000 ? `${(words / 1000).toFixed(1)}k` : String(words));

function renderWeekChart(values) {
  const figure = $('#week-chart');
  for (const old of $$('svg, table, .wc-tip', figure)) old.remove();
  const days = lastDays(7);
  const column = CHART.width / 7;
  const highest = Math.max(1, ...values);
  const peak = values.indexOf(Math.max(...values));
  const svg = svgEl('svg', { viewBox: `0 0 ${CHART.width} ${CHART.height}`, role: 'img', 'aria-label': 'Words dictated per day, last 7 days' });
  svg.append(svgEl('line', { class: 'wc-base', x1: 0, x2: CHART.width, y1: CHART.base + 0.5, y2: CHART.base + 0.5 }));
  const tip = el('div', { className: 'wc-tip', hidden: true });
  const rows = [];
  days.forEach((date, index) => {
    const words = values[index];
    const weekday = date.toLocaleDateString(window.uiLocale, { weekday: 'long' });
    const label = `${weekday}: ${grouped(words)} words`;
    const left = index * column + (column - CHART.bar) / 2;
    const group = svgEl('g', { class: 'wc-col', tabindex: 0, 'aria-label': label });
    group.append(svgEl('rect', { class: 'wc-hit', x: index * column, y: 0, width: column, height: CHART.height, fill: 'transparent' }));
    if (words > 0) {
      const height = Math.max(3, (words / highest) * CHART.tallest);
      const top = CHART.base - height;
      const r = Math.min(4, height, 11);
      const right = left + CHART.bar;
      group.append(svgEl('path', {
        class: 'wc-bar',
        d: `M${left} ${CHART.base}V${top + r}Q${left} ${top} ${left + r} ${top}H${right - r}Q${right} ${top} ${right} ${top + r}V${CHART.base}Z`,
      }));
      if (index === peak) {
        const value = svgEl('text', { class: 'wc-value', x: left + CHART.bar / 2, y: top - 6, 'text-anchor': 'middle' });
        value.textContent = chartValue(words);
        group.append(value);
      }
    } else {
      group.append(svgEl('rect', { class: 'wc-empty', x: left, y: CHART.base - 2, width: CHART.bar, height: 2, rx: 1 }));
    }
    const letter = svgEl('text', { class: index === 6 ? 'wc-day today' : 'wc-day', x: left + CHART.bar / 2, y: 126, 'text-anchor': 'middle' });
    letter.textContent = date.toLocaleDateString(window.uiLocale, { weekday: 'narrow' });
    group.append(letter);
    const show = () => {
      tip.textContent = label;
      const box = group.getBoundingClientRect();
      tip.style.left = `${box.left + box.width / 2 - figure.getBoundingClientRect().left}px`;
      tip.hidden = false;
    };
    const hide = () => { tip.hidden = true; };
    group.addEventListener('pointerenter', show);
    group.addEventListener('focus', show);
    group.addEventListener('pointerleave', hide);
    group.addEventListener('blur', hide);
    svg.append(group);
    rows.push(el('tr', {}, el('th', { scope: 'row' }, weekday), el('td', {}, `${words} words`)));
  });
  figure.append(svg, el('table', { className: 'sr-only' }, el('tbody', {}, ...rows)), tip);
}

let ribbonCanvas = null;
// The band the ribbon's name is written on, as the stylesheet places it over the badge.
const RIBBON_WIDTH = 80;
const RIBBON_INSET = 12;
// The largest ribbon size at which the translated, upper-cased name fits the band, measured in
// the ribbon's own font; a name too long even at 5 px is squeezed to the band rather than cut.
function ribbonFit(name) {
  ribbonCanvas = ribbonCanvas || document.createElement('canvas');
  const context = ribbonCanvas.getContext('2d');
  const text = window.t(name).toUpperCase();
  const family = getComputedStyle($('#archetype-badge-name')).fontFamily;
  const widthAt = (size) => {
    context.font = `bold ${size}px ${family}`;
    return context.measureText(text).width + text.length * size * 0.06;
  };
  for (const size of [7.5, 7, 6.5, 6, 5.5]) {
    if (widthAt(size) <= RIBBON_WIDTH) return { size, width: RIBBON_WIDTH };
  }
  return { size: 5, width: Math.max(RIBBON_WIDTH, Math.ceil(widthAt(5))) };
}

function renderArchetype() {
  const archetype = weekArchetype();
  $('#archetype-empty').hidden = archetype !== null;
  $('#archetype-body').hidden = archetype === null;
  if (!archetype) return;
  $('#archetype-badge-img').src = badgeUrl(archetype.key);
  const ribbon = $('#archetype-badge-name');
  ribbon.textContent = archetype.name;
  const fit = ribbonFit(archetype.name);
  ribbon.style.fontSize = `${fit.size}px`;
  // Laid out at the text's width around the band's centre, then squeezed into the band.
  const overhang = `${RIBBON_INSET - (fit.width - RIBBON_WIDTH) / 2}px`;
  ribbon.style.left = overhang;
  ribbon.style.right = overhang;
  ribbon.style.transform = fit.width > RIBBON_WIDTH ? `scaleX(${RIBBON_WIDTH / fit.width})` : '';
  $('#archetype-name').textContent = archetype.name;
  $('#archetype-line').textContent = archetype.line;
  $('#archetype-trait').hidden = archetype.trait === null;
  $('#archetype-trait-name').textContent = archetype.trait ? archetype.trait.name : '';
  $('#archetype-trait-line').textContent = archetype.trait ? archetype.trait.line : '';
  $('#archetype-mix').replaceChildren(...archetype.mix.map((entry) => el('li', {},
    el('span', { className: 'mix-label' }, entry.label),
    el('i', { ariaHidden: 'true', style: `--pct: ${entry.share}%` }),
    el('span', { className: 'mix-share' }, `${entry.share}%`))));
}

function renderStats() {
  renderAllTime();
  $('#greeting').textContent = greetingText();
  renderStreak();
  renderWeek();
  renderArchetype();
}

// ---- Confetti ------------------------------------------------------------------------------

const CONFETTI_COLOURS = ['#ff7ac6', '#a766ff', '#7b5cff', '#ffd6f0', '#f4f1ec'];
function confetti() {
  if (reducedMotion()) return;
  const canvas = $('#confetti');
  const ratio = window.devicePixelRatio || 1;
  const width = window.innerWidth;
  const height = window.innerHeight;
  canvas.width = width * ratio;
  canvas.height = height * ratio;
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  const between = (low, high) => low + Math.random() * (high - low);
  const pieces = Array.from({ length: 140 }, () => ({
    x: width / 2 + between(-60, 60),
    y: height * 0.35,
    vx: between(-6, 6),
    vy: -between(4, 16),
    size: between(4, 9),
    angle: between(0, Math.PI),
    colour: CONFETTI_COLOURS[Math.floor(Math.random() * CONFETTI_COLOURS.length)],
  }));
  const start = performance.now();
  const frame = (now) => {
    context.clearRect(0, 0, width, height);
    if (now - start >= 2600) return;
    for (const piece of pieces) {
      piece.vy += 0.35;
      piece.x += piece.vx;
      piece.y += piece.vy;
      piece.angle += 0.2;
      context.save();
      context.translate(piece.x, piece.y);
      context.rotate(piece.angle);
      context.fillStyle = piece.colour;
      context.fillRect(-piece.size / 2, -piece.size / 4, piece.size, piece.size / 2);
      context.restore();
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// ---- History -------------------------------------------------------------------------------

function keptHistory() {
  if (state.settings.privacy) return [];
  const hours = num(state.settings.history_hours) || 24;
  const since = Date.now() - hours * 3600000;
  return (state.history || []).filter((item) => num(item.at) >= since);
}

function relativeTime(at) {
  const seconds = Math.round((Date.now() - at) / 1000);
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 21600) return `${Math.floor(seconds / 3600)} hr ago`;
  return new Date(at).toLocaleTimeString(window.uiLocale, { hour: 'numeric', minute: '2-digit' });
}

function dayLabel(at) {
  const key = dayKey(new Date(at));
  if (key === dayKey(new Date())) return 'Today';
  if (key === dayKey(new Date(Date.now() - 86400000))) return 'Yesterday';
  return new Date(at).toLocaleDateString(window.uiLocale, { weekday: 'long', month: 'short', day: 'numeric' });
}

const userText = (tag, props, text) => el(tag, Object.assign({ translate: false }, props), text);

function historyRow(item) {
  const name = prettyApp(item.app);
  const raw = String(item.raw || '');
  const text = String(item.text || '');
  const isCommand = item.kind === 'command';
  // Separate nodes, so that the count is translated and the application's name is not.
  const meta = el('div', { className: 'meta' },
    isCommand ? el('span', { className: 'kind-tag' }, 'Command · ') : null,
    name ? userText('span', {}, name) : null,
    name ? ' · ' : null,
    `${num(item.words)} words`);
  const body = el('div', { className: 'item-body' }, userText('p', { className: 'item-text' }, text), meta);
  if (raw !== '' && raw !== text) {
    const label = isCommand ? 'Show instruction' : 'Show original';
    const toggle = el('button', { type: 'button', className: 'meta-btn' }, label);
    let original = null;
    toggle.addEventListener('click', () => {
      if (original) {
        original.remove();
        original = null;
        toggle.textContent = label;
      } else {
        original = userText('div', { className: 'original' }, raw);
        meta.after(original);
        toggle.textContent = 'Hide';
      }
    });
    meta.append(' · ', toggle);
  }
  const copy = el('button', { type: 'button', className: 'icon-btn', title: 'Copy' }, icon(ICONS.copy));
  copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(text);
      toast('Copied');
    } catch (error) {
      // The clipboard refused: nothing to tell.
    }
  });
  const remove = el('button', { type: 'button', className: 'icon-btn', title: 'Delete' }, icon(ICONS.trash));
  remove.addEventListener('click', async () => {
    try {
      await invoke('delete_history', { at: item.at });
    } catch (error) {
      return;
    }
    state.history = state.history.filter((other) => other.at !== item.at);
    renderHistory();
  });
  const when = new Date(item.at);
  return el('div', { className: 'item' },
    el('div', { className: 'item-side' },
      userText('span', { className: 'app-avatar', title: name }, name ? name.charAt(0) : '?'),
      el('time', { dateTime: when.toISOString(), title: when.toLocaleString(window.uiLocale) }, relativeTime(item.at))),
    body,
    el('div', { className: 'actions' }, copy, remove));
}

function renderHistory() {
  const list = $('#history');
  list.replaceChildren();
  state.history = keptHistory();
  const query = $('#search').value.trim().toLowerCase();
  const shown = query
    ? state.history.filter((item) => [item.text, item.raw].some((text) => String(text || '').toLowerCase().includes(query)))
    : state.history;
  const empty = state.history.length === 0;
  $('#search').hidden = empty;
  $('#clear-history').hidden = empty;
  if (shown.length === 0) {
    let title = 'Nothing here yet';
    let sentence = 'What you dictate stays here for 24 hours, so you never lose a word.';
    if (state.settings.privacy) {
      title = 'History is off';
      sentence = "Dictations aren't saved on this PC. Change this in Settings.";
    } else if (query) {
      title = 'No matches';
      sentence = `Nothing in your history mentions “${query}”.`;
    } else if (state.settings.history_hours === 1) {
      sentence = 'What you dictate stays here for an hour, so you never lose a word.';
    }
    list.append(el('div', { className: 'empty' }, el('b', {}, title), el('p', {}, sentence)));
    return;
  }
  let previous = null;
  for (const item of shown) {
    const label = dayLabel(item.at);
    if (label !== previous) list.append(el('div', { className: 'day' }, label));
    previous = label;
    list.append(historyRow(item));
  }
}

let clearArmed = false;
$('#clear-history').addEventListener('click', async (event) => {
  const button = event.currentTarget;
  if (!clearArmed) {
    clearArmed = true;
    button.textContent = 'Click again to clear all';
    setTimeout(() => {
      clearArmed = false;
      button.textContent = 'Clear';
    }, 3000);
    return;
  }
  try {
    await invoke('delete_history', { at: null });
  } catch (error) {
    return;
  }
  state.history = [];
  renderHistory();
});
$('#search').addEventListener('input', renderHistory);

// ---- Dictionary ----------------------------------------------------------------------------

// The page's copy changes at once, so the list is redrawn before the save has finished.
async function saveAndRender(patch, render) {
  const saved = saveSettings(patch);
  render();
  await saved;
}

// The note a list shows while it holds nothing.
const emptyNote = (title, sentence) => el('div', { className: 'empty' }, el('b', {}, title), el('p', {}, sentence));

// A chip of the user's own text with a "×" button titled `title` that runs `remove`.
function removableChip(text, title, remove) {
  const button = el('button', { type: 'button', title }, '×');
  button.addEventListener('click', remove);
  return el('span', { className: 'chip' }, userText('span', {}, text), button);
}

const PRODUCT_WORD = 'Tirnel';
const sameIgnoringCase = (a, b) => String(a).toLowerCase() === String(b).toLowerCase();

function renderWords() {
  const list = $('#words');
  list.replaceChildren();
  const words = state.settings.vocabulary || [];
  if (words.length === 0) {
    list.append(emptyNote('No words yet',
      'Add names or terms Tirnel gets wrong. Words you correct after dictating are added automatically.'));
    return;
  }
  for (const word of words) {
    // The product word always stays: spoken prompts that begin with it must be recognised.
    if (word === PRODUCT_WORD) {
      list.append(el('span', { className: 'chip', title: 'Always included' }, userText('span', {}, word)));
      continue;
    }
    list.append(removableChip(word, 'Remove', () =>
      saveAndRender({ vocabulary: (state.settings.vocabulary || []).filter((other) => other !== word) }, renderWords)));
  }
}

$('#word-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const input = $('#word-input');
  const word = input.value.trim();
  input.value = '';
  if (word === '') return;
  const words = state.settings.vocabulary || [];
  if (words.some((other) => sameIgnoringCase(other, word))) {
    toast('That word is already in your dictionary');
    return;
  }
  await saveAndRender({ vocabulary: [...words, word] }, renderWords);
});

// ---- Snippets ------------------------------------------------------------------------------

function renderSnippets() {
  const list = $('#snippets');
  list.replaceChildren();
  const snippets = state.settings.snippets || [];
  if (snippets.length === 0) {
    list.append(emptyNote('No snippets yet', 'Try one for your email signature, scheduling link, or address.'));
    return;
  }
  snippets.forEach((snippet, position) => {
    const remove = el('button', { type: 'button', className: 'icon-btn', title: 'Delete' }, icon(ICONS.trash));
    remove.addEventListener('click', () =>
      saveAndRender({ snippets: (state.settings.snippets || []).filter((_, at) => at !== position) }, renderSnippets));
    list.append(el('div', { className: 'snippet' },
      userText('div', { className: 'trigger' }, snippet.trigger),
      userText('div', { className: 'expansion' }, snippet.text),
      el('div', { className: 'actions' }, remove)));
  });
}

$('#snippet-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const trigger = $('#snippet-trigger').value.trim();
  const text = $('#snippet-text').value;
  if (trigger === '' || text.trim() === '') {
    toast('Add both a phrase and the text to insert');
    return;
  }
  // Adding a trigger that exists replaces its snippet, which then moves to the end.
  const others = (state.settings.snippets || []).filter((snippet) => !sameIgnoringCase(snippet.trigger, trigger));
  $('#snippet-trigger').value = '';
  $('#snippet-text').value = '';
  await saveAndRender({ snippets: [...others, { trigger, text }] }, renderSnippets);
});

// ---- Settings view -------------------------------------------------------------------------

const NOTES_DAYS = [30, 90, 365];

function renderSettings() {
  const settings = state.settings;
  $('#format-level').value = settings.format_level;
  $('#language').value = settings.language;
  $('#translate-to').value = settings.translate_to || '';
  $('#email-client').value = settings.email_client || 'auto';
  $('#display-name').value = settings.display_name || '';
  $('#auto-learn').checked = Boolean(settings.auto_learn);
  renderPrivate();
  $('#voice-commands').checked = settings.voice_commands !== false;
  renderStyleRules();
  $('#launch').checked = Boolean(state.launchAtLogin);
  $('#sounds').checked = Boolean(settings.sounds);
  $('#mute-media').checked = Boolean(settings.mute_media);
  // Values outside the options are only shown as the nearest one, never written back.
  $('#history-keep').value = settings.privacy ? 'off' : settings.history_hours === 1 ? '1' : '24';
  $('#meeting-detect').checked = settings.meeting_detect !== false;
  $('#notes-keep').value = String(NOTES_DAYS.includes(settings.notes_days) ? settings.notes_days : 90);
  renderShortcuts();
  renderAccount();
  renderMcp();
  renderCalendars();
  return renderMics();
}

async function renderMics() {
  let names = [];
  try {
    names = await invoke('list_mics');
  } catch (error) {
    // No listing: only the system default is offered.
  }
  const select = $('#mic');
  select.replaceChildren(el('option', { value: '' }, 'System default'),
    ...(names || []).map((name) => userText('option', { value: name }, name)));
  // A stored microphone that is not connected keeps its name in the settings.
  select.value = (names || []).includes(state.settings.mic) ? state.settings.mic : '';
}

const saveOnChange = (selector, patchOf, after) => {
  $(selector).addEventListener('change', async (event) => {
    await saveSettings(patchOf(event.currentTarget));
    if (after) after(event.currentTarget);
  });
};

for (const [selector, key] of [['#format-level', 'format_level'], ['#mic', 'mic'], ['#language', 'language'], ['#email-client', 'email_client']]) {
  saveOnChange(selector, (select) => ({ [key]: select.value }));
}
for (const [selector, key] of [['#voice-commands', 'voice_commands'], ['#auto-learn', 'auto_learn'], ['#sounds', 'sounds'],
  ['#mute-media', 'mute_media'], ['#meeting-detect', 'meeting_detect']]) {
  saveOnChange(selector, (box) => ({ [key]: box.checked }));
}
saveOnChange('#notes-keep', (select) => ({ notes_days: Number(select.value) }));
saveOnChange('#history-keep', (select) => (select.value === 'off'
  ? { privacy: true } : { privacy: false, history_hours: Number(select.value) }), renderHistory);
saveOnChange('#display-name', (input) => ({ display_name: input.value.trim() }), () => {
  $('#greeting').textContent = greetingText();
});
$('#translate-to').addEventListener('change', async (event) => {
  const language = event.currentTarget.value;
  // Shown first, so that a failed save's message replaces it; the language as the list names it
  // in the interface language.
  const name = event.currentTarget.selectedOptions[0].textContent.trim();
  if (language !== '') toast(`Everything you dictate will be written in ${name}.`);
  await saveSettings({ translate_to: language });
});

$('#ui-language').value = localStorage.getItem('ui-language') || 'auto';
$('#ui-language').addEventListener('change', (event) => {
  localStorage.setItem('ui-language', event.currentTarget.value);
  // The page comes back in the new language where the user chose it.
  sessionStorage.setItem('view-after-reload', 'settings');
  location.reload();
});

$('#launch').addEventListener('change', async (event) => {
  const box = event.currentTarget;
  const enabled = box.checked;
  try {
    await invoke('set_launch_at_login', { enabled });
    state.launchAtLogin = enabled;
  } catch (error) {
    box.checked = !enabled;
    toast(`Couldn't change that: ${error}`);
  }
});

// ---- Update offer --------------------------------------------------------------------------

function showUpdate(version) {
  const button = $('#update-btn');
  const ready = typeof version === 'string' && version !== '';
  button.textContent = ready ? `Update to ${version} · Restart` : '';
  button.hidden = !ready;
}

$('#update-btn').addEventListener('click', async () => {
  try {
    await invoke('install_update');
  } catch (error) {
    toast(error);
  }
});
listen('update-ready', (event) => showUpdate(event.payload));

// ---- Private mode and on-device speech models ----------------------------------------------

const PRIVATE_HINT_READY = 'Speech is recognized on this PC, so your voice never leaves it. Works offline too.';
const PRIVATE_HINT_NO_MODEL = 'Download a speech model below to turn this on. Your voice then never leaves this PC.';
const MAX_SUGGESTIONS = 4;
// Model id to {done, total} bytes, for each download the page waits for.
const downloading = new Map();
// Model id to the sentence its last download failed with, shown under its row until the next try.
const downloadFailures = new Map();

const localModels = () => state.localModels || [];
const privateApps = () => state.settings.private_apps || [];

const modelSize = (bytes) => (bytes >= 1e9 ? `${oneDecimal(bytes / 1e9)} GB` : `${Math.round(bytes / 1e6)} MB`);

// The name offered for the private apps from a history item's application.
function appLabel(app) {
  const text = String(app || '');
  const inside = /\(([^()]*)\)/.exec(text);
  if (inside) return inside[1];
  return text.replace(/\.exe$/i, '');
}

function modelRow(model, selected) {
  const row = el('div', { className: 'model' }, el('b', {}, model.label), ' ', el('small', {}, modelSize(num(model.bytes))));
  const progress = downloading.get(model.id);
  if (progress) {
    const fraction = progress.total > 0 ? progress.done / progress.total : 0;
    row.append(el('progress', { max: 1, value: fraction }), el('small', {}, `${Math.round(fraction * 100)}%`));
  } else if (model.installed) {
    const inUse = selected === model;
    const use = el('button', { type: 'button', className: 'ghost small', disabled: inUse }, inUse ? 'In use' : 'Use');
    use.addEventListener('click', () => saveAndRender({ local_model: model.id }, renderPrivate));
    const remove = el('button', { type: 'button', className: 'link small' }, 'Remove');
    remove.addEventListener('click', () => removeModel(model.id));
    row.append(use, remove);
  } else {
    const download = el('button', { type: 'button', className: 'ghost small' }, 'Download');
    download.addEventListener('click', () => downloadModel(model.id));
    row.append(download);
  }
  return row;
}

const privateChip = (name) => removableChip(name, 'Remove', () =>
  saveAndRender({ private_apps: privateApps().filter((other) => other !== name) }, renderPrivate));

function privateSuggestions() {
  const names = [];
  for (const item of state.history || []) {
    const name = appLabel(item.app);
    if (name === '' || names.includes(name)) continue;
    if (privateApps().some((other) => sameIgnoringCase(other, name))) continue;
    names.push(name);
  }
  return names.slice(0, MAX_SUGGESTIONS);
}

const addPrivateApp = (name) => saveAndRender({ private_apps: [...privateApps(), name] }, renderPrivate);

function renderPrivate() {
  const models = localModels();
  const installed = models.filter((model) => model.installed);
  const selected = models.find((model) => model.id === state.settings.local_model) || models[0];
  const mode = state.settings.private_mode || 'off';
  const select = $('#private-mode');
  select.value = mode;
  select.disabled = installed.length === 0;
  $('#private-hint').textContent = installed.length === 0 ? PRIVATE_HINT_NO_MODEL : PRIVATE_HINT_READY;
  $('#private-apps-row').hidden = mode !== 'apps';
  $('#model-list').replaceChildren(...models.flatMap((model) => {
    const failure = model.installed || downloading.has(model.id) ? undefined : downloadFailures.get(model.id);
    const row = modelRow(model, selected);
    return failure === undefined ? [row] : [row, el('p', { className: 'model-error', role: 'alert' }, failure)];
  }));
  $('#private-apps').replaceChildren(...privateApps().map(privateChip));
  $('#private-suggest').replaceChildren(...privateSuggestions().map((name) => {
    const suggestion = el('button', { type: 'button', className: 'link small' }, '+ ', userText('span', {}, name));
    suggestion.addEventListener('click', () => addPrivateApp(name));
    return suggestion;
  }));
}

async function downloadModel(id) {
  downloadFailures.delete(id);
  downloading.set(id, { done: 0, total: 0 });
  renderPrivate();
  try {
    await invoke('local_download', { id });
    const model = localModels().find((entry) => entry.id === id);
    if (model) model.installed = true;
    // The first model downloaded becomes the one in use.
    if (!localModels().some((entry) => entry.installed && entry.id === state.settings.local_model)) {
      await saveSettings({ local_model: id });
    }
    toast('On-device speech is ready. Choose when to use it above.');
  } catch (error) {
    // Under the row the user just clicked: a toast may hide under the pill.
    downloadFailures.set(id, String(error));
  }
  downloading.delete(id);
  renderPrivate();
}

async function removeModel(id) {
  try {
    await invoke('local_remove', { id });
  } catch (error) {
    return;
  }
  const model = localModels().find((entry) => entry.id === id);
  if (model) model.installed = false;
  if (!localModels().some((entry) => entry.installed)) await saveSettings({ private_mode: 'off' });
  renderPrivate();
}

$('#private-mode').addEventListener('change', (event) =>
  saveAndRender({ private_mode: event.currentTarget.value }, renderPrivate));
$('#private-add').addEventListener('submit', async (event) => {
  event.preventDefault();
  const input = $('#private-app');
  const name = input.value.trim();
  if (name === '' || privateApps().some((other) => sameIgnoringCase(other, name))) return;
  input.value = '';
  await addPrivateApp(name);
});
listen('model-progress', (event) => {
  const { id, done, total } = event.payload || {};
  if (!downloading.has(id)) return;
  downloading.set(id, { done: num(done), total: num(total) });
  renderPrivate();
});

// ---- Writing style -------------------------------------------------------------------------

function renderStyleRules() {
  const rules = state.styleRules || [];
  $('#style-rules-row').hidden = rules.length === 0;
  $('#style-rules').replaceChildren(...rules.map((rule) => {
    return removableChip(rule.label, 'Forget this', async () => {
      try {
        await invoke('remove_style_rule', { key: rule.key });
      } catch (error) {
        return;
      }
      state.styleRules = (state.styleRules || []).filter((other) => other.key !== rule.key);
      renderStyleRules();
    });
  }));
}

// ---- AI apps -------------------------------------------------------------------------------

let copyMcpSetup = null;

async function renderMcp() {
  let setup;
  try {
    setup = await invoke('mcp_setup');
  } catch (error) {
    return;
  }
  if (!setup) return;
  const claude = $('#mcp-claude');
  claude.hidden = !setup.claudeInstalled;
  claude.disabled = Boolean(setup.claudeConnected);
  claude.textContent = setup.claudeConnected ? 'Connected to Claude Desktop' : 'Add to Claude Desktop';
  const copy = $('#mcp-copy');
  if (copyMcpSetup) copy.removeEventListener('click', copyMcpSetup);
  copyMcpSetup = async () => {
    try {
      await navigator.clipboard.writeText(setup.snippet);
    } catch (error) {
      return;
    }
    toast("Copied. Paste it into your AI app's MCP settings.");
  };
  copy.addEventListener('click', copyMcpSetup);
}

$('#mcp-claude').addEventListener('click', async () => {
  try {
    await invoke('mcp_connect_claude');
    toast('Added. Restart Claude Desktop, then ask it about your meetings.');
  } catch (error) {
    toast(error);
  }
  renderMcp();
});

// ---- Sign-in and account -------------------------------------------------------------------

// The pending sign-in's identifier, and the poll that asks whether it has completed.
let loginId = null;
let pollTimer = null;

const POLL_MS = 2000;
const RESEND_PAUSE_MS = 30000;

// Signed in means a session is stored natively; nothing else counts.
const isReady = () => Boolean(state.keys && state.keys.session);
function setSession(on) {
  state.keys = Object.assign({}, state.keys, { session: on });
}

function showFeedback(line, message, tone) {
  line.textContent = message === undefined ? '' : String(message);
  line.className = tone ? `feedback ${tone}` : 'feedback';
}

function stopPolling() {
  clearInterval(pollTimer);
  pollTimer = null;
}

// Keeps its rhythm whatever a poll takes: two polls may overlap, and only the first answer
// that completes the sign-in counts.
function startPolling() {
  stopPolling();
  pollTimer = setInterval(async () => {
    let result = null;
    try {
      result = await invoke('cloud_poll_login', { loginId });
    } catch (error) {
      // A failed poll counts as still pending.
    }
    if (result !== null && result !== undefined) signedIn();
  }, POLL_MS);
}

function showEmailStage() {
  stopPolling();
  loginId = null;
  $('#email-stage').hidden = false;
  $('#code-stage').hidden = true;
  $('#email').focus();
}

async function signedIn() {
  if (loginId === null) return;
  loginId = null;
  stopPolling();
  setSession(true);
  await refreshAccount();
  showStep(stepIndex + 1);
}

function renderAccount() {
  if (!account) return;
  $('#account-email').textContent = String(account.email || '');
  renderStats();
}

async function refreshAccount() {
  if (!isReady()) return;
  try {
    account = await invoke('cloud_account');
  } catch (error) {
    if (String(error).includes('sign in')) sessionGone();
    return;
  }
  renderAccount();
  refreshWorkspacePicker();
}

$('#email-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const submit = $('button[type="submit"]', event.currentTarget);
  const typed = $('#email').value;
  submit.disabled = true;
  showFeedback($('#email-feedback'));
  try {
    loginId = await invoke('cloud_start_login', { email: typed });
    $('#sent-to').textContent = typed.trim();
    $('#email-stage').hidden = true;
    $('#code-stage').hidden = false;
    $('#code').focus();
    startPolling();
  } catch (error) {
    showFeedback($('#email-feedback'), error, 'bad');
  }
  submit.disabled = false;
});

$('#code-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const line = $('#code-feedback');
  const pending = loginId;
  showFeedback(line);
  let result;
  try {
    await invoke('cloud_submit_code', { loginId: pending, code: $('#code').value.trim() });
    result = await invoke('cloud_poll_login', { loginId: pending });
  } catch (error) {
    showFeedback(line, error, 'bad');
    return;
  }
  // Still pending: the running poll completes the sign-in later.
  if (result !== null && result !== undefined) signedIn();
});

// The sixth character sends the code at once, typed or pasted.
$('#code').addEventListener('input', (event) => {
  if (event.currentTarget.value.trim().length === 6) $('#code-form').requestSubmit();
});

$('#resend-code').addEventListener('click', async (event) => {
  const button = event.currentTarget;
  const line = $('#code-feedback');
  button.disabled = true;
  setTimeout(() => { button.disabled = false; }, RESEND_PAUSE_MS);
  try {
    loginId = await invoke('cloud_start_login', { email: $('#sent-to').textContent });
  } catch (error) {
    showFeedback(line, error, 'bad');
    return;
  }
  $('#code').value = '';
  $('#code').focus();
  showFeedback(line, "New code sent. If it isn't there in a minute, check your spam folder.", 'ok');
});

$('#change-email').addEventListener('click', showEmailStage);

// Settings, history and notes stay on this PC.
$('#sign-out').addEventListener('click', async () => {
  try {
    await invoke('cloud_logout');
  } catch (error) {
    // Signing out ends in the onboarding whatever the native side answered.
  }
  setSession(false);
  account = null;
  startOnboarding();
});

// A session the cloud no longer accepts is noticed when the user comes back to the window.
window.addEventListener('focus', () => { refreshAccount(); });

// ---- Onboarding ----------------------------------------------------------------------------

const steps = $$('#onboarding .step');
let stepIndex = 0;

const skipped = (step) => Boolean(step.dataset.skip);

function prepareOnboarding() {
  showEmailStage();
  $('#onboarding .step[data-step="account"]').dataset.skip = isReady() ? 'true' : '';
}

function startOnboarding() {
  $('#onboarding').hidden = false;
  prepareOnboarding();
  showStep(0);
}

// The service no longer accepts the stored session. The onboarding may already be on screen,
// shown before the service answered: it then takes the account step in again, and a user who
// went past it is sent back to sign in.
function sessionGone() {
  setSession(false);
  if ($('#onboarding').hidden) {
    startOnboarding();
    return;
  }
  prepareOnboarding();
  showStep(Math.min(stepIndex, steps.findIndex((step) => step.dataset.step === 'account')));
}

function showStep(index) {
  let at = index;
  while (at < steps.length && skipped(steps[at])) at += 1;
  stepIndex = at;
  steps.forEach((step, position) => step.classList.toggle('current', position === at));
  const shown = steps.filter((step) => !skipped(step));
  const numbered = shown.filter((step) => step.dataset.step !== 'welcome');
  numbered.forEach((step, position) => {
    $('.eyebrow', step).textContent = `Step ${position + 1} of ${numbered.length}`;
  });
  $('#onboarding .dots').replaceChildren(...shown.map((step) => el('i', { className: step === steps[at] ? 'on' : '' })));
  const field = steps[at] && $('input:not([disabled]), textarea', steps[at]);
  if (field && !field.closest('[hidden]')) setTimeout(() => field.focus(), 50);
}

for (const button of $$('#onboarding [data-next]')) button.addEventListener('click', () => showStep(stepIndex + 1));

$('#try-box').addEventListener('input', (event) => {
  if (event.currentTarget.value.trim() !== '') $('#try-feedback').textContent = "That's it. You're ready to dictate anywhere.";
});

$('#finish').addEventListener('click', async () => {
  await saveSettings({ onboarded: true });
  try {
    await invoke('set_launch_at_login', { enabled: true });
    state.launchAtLogin = true;
  } catch (error) {
    // The settings view's switch shows the real state.
  }
  $('#onboarding').hidden = true;
  renderAll();
});

// ---- Shortcuts -----------------------------------------------------------------------------

// The action whose chord is being recorded, and the keys held down in this window.
let capturing = null;
const heldHere = new Set();

// The dictate chord in the hints of Home and the onboarding follows the user's binding.
function renderComboSlots() {
  const bindings = state.settings.shortcuts;
  if (!bindings) return;
  for (const slot of $$('[data-combo]')) {
    const keys = bindings[slot.dataset.combo];
    if (!Array.isArray(keys) || keys.length === 0) continue;
    const parts = [];
    sortKeys(keys).forEach((code, index) => {
      if (index > 0) parts.push(' + ');
      parts.push(el('kbd', {}, keyName(code)));
    });
    slot.replaceChildren(...parts);
  }
}

function shortcutCell(action) {
  if (capturing === action) {
    const cancel = el('button', { type: 'button', className: 'ghost small' }, 'Cancel');
    cancel.addEventListener('click', stopCapture);
    return [el('span', { className: 'combo recording' }, 'Press your shortcut…'), cancel];
  }
  const change = el('button', { type: 'button', className: 'ghost small' }, 'Change');
  change.addEventListener('click', () => startCapture(action));
  return [comboEl((state.settings.shortcuts || {})[action] || []), change];
}

function renderShortcuts() {
  renderComboSlots();
  for (const row of $$('#shortcuts .row[data-action]')) $('.keys-cell', row).replaceChildren(...shortcutCell(row.dataset.action));
}

// From here the native side records and swallows every key until one pressed since is released.
function startCapture(action) {
  capturing = action;
  renderShortcuts();
  invoke('capture_shortcut', { start: true }).catch((error) => {
    if (capturing === action) capturing = null;
    toast(error);
    renderShortcuts();
  });
}

function stopCapture() {
  capturing = null;
  invoke('capture_shortcut', { start: false }).catch(toast);
  renderShortcuts();
}

listen('shortcut-captured', async (event) => {
  const action = capturing;
  capturing = null;
  const keys = Array.isArray(event.payload) ? event.payload : [];
  // The user left the recording before the native side ended it.
  if (action === null) {
    renderShortcuts();
    return;
  }
  if (keys.length === 0) {
    toast('No shortcut recorded. Click Change to try again.');
    renderShortcuts();
    return;
  }
  try {
    state.settings.shortcuts = await invoke('set_shortcut', { action, keys });
    toast('Shortcut saved');
  } catch (error) {
    toast(error);
  }
  renderShortcuts();
});

$('#reset-shortcuts').addEventListener('click', async () => {
  try {
    state.settings.shortcuts = await invoke('reset_shortcuts');
  } catch (error) {
    toast(error);
    return;
  }
  renderShortcuts();
  toast('Shortcuts restored');
});

// The browser engine takes the Win key before the system-wide hook sees it while this window
// has the focus, so the chord machine hears this window's keys from here.
const forwardKey = (vk, down) => invoke('window_key', { vk, down }).catch(() => {});

window.addEventListener('keydown', (event) => {
  if (event.repeat || !event.keyCode) return;
  heldHere.add(event.keyCode);
  forwardKey(event.keyCode, true);
}, true);
window.addEventListener('keyup', (event) => {
  if (!event.keyCode) return;
  heldHere.delete(event.keyCode);
  forwardKey(event.keyCode, false);
}, true);
// Releases of keys held while the focus leaves never reach the page.
window.addEventListener('blur', () => {
  for (const code of heldHere) forwardKey(code, false);
  heldHere.clear();
  if (capturing !== null) stopCapture();
});
document.addEventListener('visibilitychange', () => {
  if (document.hidden && capturing !== null) stopCapture();
});

// ---- Navigation ----------------------------------------------------------------------------

for (const button of $$('button.nav')) {
  button.addEventListener('click', () => {
    if (capturing !== null) stopCapture();
    for (const other of $$('button.nav')) {
      other.classList.toggle('active', other === button);
      if (other === button) other.setAttribute('aria-current', 'page');
      else other.removeAttribute('aria-current');
    }
    for (const view of $$('section.view')) view.hidden = view.id !== `view-${button.dataset.view}`;
  });
}

// ---- Events --------------------------------------------------------------------------------

listen('history-item', (event) => {
  state.history = [event.payload, ...(state.history || [])];
  renderHistory();
});
listen('history-pruned', () => renderHistory());
listen('usage', (event) => {
  state.usage = event.payload || {};
  renderStats();
});
listen('settings-changed', async () => {
  let fresh;
  try {
    fresh = await invoke('get_state');
  } catch (error) {
    return;
  }
  state.settings.vocabulary = fresh.settings ? fresh.settings.vocabulary : undefined;
  state.styleRules = fresh.styleRules;
  renderWords();
  renderStyleRules();
});
// A file that a page downloaded (an exported workspace note): where it went, as the folder and
// the file's name, or the native side's sentence saying why it was not saved.
listen('download-saved', (event) => {
  const parts = String(event.payload || '').split(/[\\/]/).filter(Boolean);
  const file = parts.pop() || '';
  toastSentence('Saved to {0} › {1}', [parts.pop() || '/', file]);
});
listen('download-failed', (event) => toastSentence(event.payload.sentence, event.payload.values));
listen('milestone', (event) => {
  confetti();
  toast(`🎉 ${grouped(event.payload)} words dictated!`);
});

// The translation layer leaves every textarea whole, its placeholder too, since its content is
// the user's: the page's own placeholders go through the dictionary here.
for (const area of $$('textarea[placeholder]')) area.placeholder = window.t(area.placeholder);

// ---- Boot ----------------------------------------------------------------------------------

const shell = $('.shell');

// The first calls may race the native side's start-up: retry with a growing pause.
async function boot() {
  for (let calls = 1; ; calls += 1) {
    try {
      state = await invoke('get_state');
      break;
    } catch (error) {
      if (calls === 6) {
        shell.classList.remove('booting');
        toast(`Couldn't load your settings: ${error}`);
        return;
      }
      await wait(200 * calls);
    }
  }
  if (state.updateReady) showUpdate(state.updateReady);
  $('#perk-light').textContent = platformText('lightweight');
  $('#icloud-lead').textContent = platformText('keyring');
  renderAll();
  const view = sessionStorage.getItem('view-after-reload');
  sessionStorage.removeItem('view-after-reload');
  if (view) $(`button.nav[data-view="${view}"]`).click();
  // The account's answer comes over the network and can only end a session, never start one:
  // Home or the onboarding shows at once, and a session found gone sends the user to sign in.
  if (state.settings.onboarded !== true || !isReady()) startOnboarding();
  shell.classList.remove('booting');
  refreshAccount();
}

// Once every script of the page has run: the views in files of their own hook into the rendering.
document.addEventListener('DOMContentLoaded', boot);
