// Home's teaching cards: what's new after an update, the guided tour, why Tirnel, the tip of the
// day, and the "Share your week" card drawn on a canvas. Each dismissal stays in local storage.
'use strict';

// The product's web address on the share card and in its text.
const PRODUCT_ADDRESS = 'tirnel.app';

const TIPS = [
  ['Turn a thought into an email', 'Dictate, then finish with “Tirnel, format this as an email.”'],
  ['Speak one language, send another', 'End with “Tirnel, translate to Spanish.”'],
  ['Rewrite anything', 'Select text, hold Ctrl + Win + Alt, and say “make this friendlier.”'],
  ['Go hands-free', 'Tap Space while holding Ctrl + Win to keep listening. Press Ctrl + Win again to stop.'],
  ['Send without touching the keyboard', 'Say “press enter” at the end of a message.'],
  ['Teach it your words', 'Fix a misspelled name once and Tirnel remembers it.'],
  ['Save your go-to replies', 'Add a snippet, like “my calendar link,” and just say it.'],
  ['Lost a dictation?', 'Shift + Alt + Z pastes your last one again.'],
];

// Newest version first.
const WHATS_NEW = {
  '0.2.0': [
    'Tirnel learns how you write: fix its text a couple of times (no exclamation points, “ok” not “okay”, your sign-off) and it does it for you.',
    'Voice commands: say just “delete that”, “new line” or “undo that”.',
    'Fill a whole form by voice: say everything, then “Tirnel, fill the form.”',
    'Notes: turn meetings (or thinking out loud) into notes with templates for sales, product, team and hiring.',
    'Private mode: speech recognized on your PC, free, and it works offline (Settings → Private mode).',
    'Share your week: a card with your words, speed and streak.',
    'A 60-second tour of what Tirnel can do.',
    // Said as the platform the program runs on does it.
    () => platformText('clipboard'),
  ],
};
const WHATS_NEW_SHOWN = 4;

// ---- What's new ----------------------------------------------------------------------------

function renderWhatsNew() {
  const card = $('#whats-new');
  const version = state.version;
  const seen = localStorage.getItem('whats-new-seen');
  // On a first run nothing counts as new.
  if (state.settings.onboarded !== true || seen === null) {
    if (version) localStorage.setItem('whats-new-seen', version);
    card.hidden = true;
    return;
  }
  const lines = WHATS_NEW[version];
  if (!lines || seen === version) {
    card.hidden = true;
    return;
  }
  $('#whats-new-title').textContent = `New in Tirnel ${version}`;
  const item = (line) => el('li', {}, typeof line === 'function' ? line() : line);
  const list = $('#whats-new-list');
  list.replaceChildren(...lines.slice(0, WHATS_NEW_SHOWN).map(item));
  if (lines.length > WHATS_NEW_SHOWN) {
    const all = el('button', { type: 'button', className: 'link small' }, `Show all ${lines.length}`);
    all.addEventListener('click', () => list.replaceChildren(...lines.map(item)));
    list.append(el('li', { className: 'whats-new-more' }, all));
  }
  card.hidden = false;
}

$('#whats-new-close').addEventListener('click', () => {
  if (state.version) localStorage.setItem('whats-new-seen', state.version);
  $('#whats-new').hidden = true;
});

// ---- The tour ------------------------------------------------------------------------------

const TOUR_PREFILL = 'hey can you send me the report by friday';
const WEDNESDAY_WORDS = ['wednesday', 'miércoles', 'miercoles', 'mittwoch', 'quarta'];
const TUESDAY_WORDS = ['tuesday', 'martes', 'dienstag', 'terça', 'terca'];
const hasWord = (text, words) => words.some((word) => text.toLowerCase().includes(word));
const notBlank = (text) => text.trim() !== '';

const TOUR = [
  {
    title: 'Talk, and it types',
    lead: 'Hold the shortcut, say a sentence, and let go. It works like this in every app.',
    how: ['Hold', 'dictate', 'and talk'],
    check: (text) => (notBlank(text) ? "That's the whole trick. Now the fun parts." : null),
  },
  {
    title: 'Change your mind mid-sentence',
    lead: 'Say: “Let\'s meet Tuesday, actually Wednesday.” Tirnel keeps what you meant.',
    how: ['Hold', 'dictate', 'and say it'],
    check: (text) => {
      if (!hasWord(text, WEDNESDAY_WORDS)) return null;
      return hasWord(text, TUESDAY_WORDS)
        ? "Almost: Formatting cleans this up. Check it's on in Settings."
        : 'Only Wednesday made it. No backspacing.';
    },
  },
  {
    title: 'Tell Tirnel what to do with it',
    lead: 'Say a few things you need to do, then end with: “Tirnel, turn this into bullets.”',
    how: ['Hold', 'dictate', 'and end with “Tirnel, …”'],
    check: (text) => {
      if (!notBlank(text)) return null;
      return /^\s*[-•*]/m.test(text)
        ? 'Bullets. Try “Tirnel, format this as an email” sometime.'
        : 'Try ending with “Tirnel, turn this into bullets.”';
    },
  },
  {
    title: 'Edit text by voice',
    lead: 'The text below is selected. Hold the Command Mode shortcut and say “make this friendlier.”',
    how: ['Hold', 'command', 'and say how to change it'],
    box: TOUR_PREFILL,
    check: (text) => (text.trim() !== '' && text.trim() !== TOUR_PREFILL
      ? 'Rewritten in place. Works on any text you select, in any app.' : null),
  },
  {
    title: 'Hands-free for longer thoughts',
    lead: 'Tap the hands-free shortcut, talk as long as you like, and tap it again to finish.',
    how: ['Press', 'hands_free', 'to start and stop'],
    check: (text) => (notBlank(text) ? "You're set. Hold the shortcut anywhere you type." : null),
  },
];

const tour = { step: 0, passed: false };

function renderTourCard() {
  $('#tour-card').hidden = state.settings.onboarded !== true || localStorage.getItem('tour-done') === '1';
}

function showTourStep(index) {
  const step = TOUR[index];
  tour.step = index;
  tour.passed = false;
  $('#tour-progress').replaceChildren(...TOUR.map((_, at) => el('i', { className: at <= index ? 'on' : '' })));
  $('#tour-title').textContent = step.title;
  $('#tour-body').textContent = step.lead;
  const [word, action, phrase] = step.how;
  $('#tour-how').replaceChildren(el('span', {}, word), ' ',
    comboEl((state.settings.shortcuts || {})[action] || []), ' ', el('span', {}, phrase));
  $('#tour-feedback').textContent = '';
  $('#tour-next').textContent = 'Skip';
  const box = $('#tour-box');
  box.value = step.box || '';
  setTimeout(() => {
    box.focus();
    if (step.box) box.select();
  }, 50);
}

function finishTour() {
  localStorage.setItem('tour-done', '1');
  $('#tour-card').hidden = true;
  $('#tour-dialog').close();
}

$('#tour-start').addEventListener('click', () => {
  showTourStep(0);
  $('#tour-dialog').showModal();
});
$('#tour-dismiss').addEventListener('click', () => {
  localStorage.setItem('tour-done', '1');
  $('#tour-card').hidden = true;
});
$('#tour-box').addEventListener('input', (event) => {
  const message = TOUR[tour.step].check(event.currentTarget.value);
  if (message === null) return;
  $('#tour-feedback').textContent = message;
  tour.passed = true;
  $('#tour-next').textContent = tour.step === TOUR.length - 1 ? 'Finish' : 'Next';
});
$('#tour-next').addEventListener('click', () => {
  if (tour.step === TOUR.length - 1) finishTour();
  else showTourStep(tour.step + 1);
});
$('#tour-close').addEventListener('click', () => $('#tour-dialog').close());

// ---- Why Tirnel ----------------------------------------------------------------------------

$('#perks').hidden = localStorage.getItem('perks-hidden') === '1';
$('#perks-hide').addEventListener('click', () => {
  localStorage.setItem('perks-hidden', '1');
  $('#perks').hidden = true;
});
$('#perk-language').addEventListener('click', () => {
  $('button.nav[data-view="settings"]').click();
  const field = $('#language');
  field.scrollIntoView({ block: 'center' });
  field.focus();
});

// ---- Tip of the day ------------------------------------------------------------------------

let tipIndex = new Date().getDate() % TIPS.length;

function renderTip() {
  const [title, body] = TIPS[tipIndex];
  $('#tip-title').textContent = title;
  $('#tip-body').textContent = body;
}

$('#tip-next').addEventListener('click', () => {
  tipIndex = (tipIndex + 1) % TIPS.length;
  renderTip();
});

// ---- Share your week -----------------------------------------------------------------------

const SHARE_FONT = '"Segoe UI Variable Display", "Segoe UI", system-ui, sans-serif';
const BADGE_WIDTH = 270;
const BADGE_ART = { width: 124, height: 120 };

function shareText() {
  const week = weekSummary();
  const archetype = weekArchetype();
  const speed = week.speed ? `, about ${oneDecimal(week.speed / TYPING_WPM)}× faster than typing` : '';
  const text = `I dictated ${grouped(week.words)} words this week with Tirnel${speed}. ${PRODUCT_ADDRESS}`;
  return archetype ? `I'm ${archetype.name} this week. ${text}` : text;
}

function roundedBox(context, x, y, width, height, radius) {
  context.beginPath();
  context.roundRect(x, y, width, height, radius);
  context.fill();
}

function drawShareCard() {
  const canvas = $('#share-canvas');
  const context = canvas.getContext('2d');
  const t = window.t;
  const font = (weight, size) => `${weight} ${size}px ${SHARE_FONT}`;
  const write = (text, x, y, colour, weight, size) => {
    context.fillStyle = colour;
    context.font = font(weight, size);
    context.fillText(text, x, y);
  };
  const week = weekSummary();
  const archetype = weekArchetype();

  const background = context.createLinearGradient(0, 0, canvas.width, canvas.height);
  background.addColorStop(0, '#1a1026');
  background.addColorStop(1, '#0c0b0f');
  context.fillStyle = background;
  context.fillRect(0, 0, canvas.width, canvas.height);
  const glow = context.createRadialGradient(180, 120, 0, 180, 120, 520);
  glow.addColorStop(0, 'rgba(255, 122, 198, 0.28)');
  glow.addColorStop(1, 'rgba(255, 122, 198, 0)');
  context.fillStyle = glow;
  context.fillRect(0, 0, canvas.width, canvas.height);

  const header = t('MY WEEK WITH TIRNEL');
  write(archetype ? `${t(archetype.name).toUpperCase()} · ${header}` : header, 80, 110, '#b9b3bf', 600, 30);
  const words = context.createLinearGradient(80, 0, 700, 0);
  words.addColorStop(0, '#ff7ac6');
  words.addColorStop(1, '#8b6cff');
  write(grouped(week.words), 72, 275, words, 800, 150);
  write(t('words, spoken instead of typed'), 80, 335, '#f4f1ec', 500, 40);

  const saved = week.saved >= 60 ? `${oneDecimal(week.saved / 60)} hr` : `${week.saved} min`;
  const boxes = [
    week.speed ? [`${week.speed} wpm`, `${oneDecimal(week.speed / TYPING_WPM)}× faster than typing`] : ['–', 'speaking speed'],
    [saved, 'saved this week'],
    [week.streak === 1 ? '1 day' : `${week.streak} days`, 'streak'],
  ];
  boxes.forEach(([value, label], index) => {
    const x = 80 + 360 * index;
    context.fillStyle = 'rgba(255, 255, 255, 0.06)';
    roundedBox(context, x, 400, 330, 130, 20);
    write(t(value), x + 28, 468, '#f4f1ec', 700, 48);
    write(t(label), x + 28, 505, '#9b95a3', 500, 24);
  });
  write(PRODUCT_ADDRESS, 80, 590, '#9b95a3', 600, 26);

  if (!archetype) return;
  const badge = new Image();
  badge.addEventListener('load', () => {
    const k = BADGE_WIDTH / BADGE_ART.width;
    context.drawImage(badge, 850, 60, BADGE_WIDTH, k * BADGE_ART.height);
    context.save();
    context.textAlign = 'center';
    context.textBaseline = 'middle';
    context.fillStyle = '#ffffff';
    context.font = font(700, 17);
    context.fillText(t(archetype.name).toUpperCase(), 850 + 62 * k, 60 + 107 * k, 104 * k * 0.82);
    context.restore();
  });
  // A badge that does not load is left out.
  badge.src = badgeUrl(archetype.key);
}

$('#share-week').addEventListener('click', () => {
  drawShareCard();
  $('#share-dialog').showModal();
});
$('#share-close').addEventListener('click', () => $('#share-dialog').close());
$('#share-copy-text').addEventListener('click', async () => {
  try {
    await navigator.clipboard.writeText(shareText());
  } catch (error) {
    return;
  }
  toast('Copied');
});
$('#share-copy-image').addEventListener('click', async () => {
  try {
    const png = await new Promise((resolve, reject) => {
      $('#share-canvas').toBlob((blob) => (blob ? resolve(blob) : reject(new Error('no image'))), 'image/png');
    });
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
    toast('Image copied. Paste it anywhere.');
  } catch (error) {
    toast("Couldn't copy the image. Try Copy text instead.");
  }
});
