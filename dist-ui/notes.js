// The Notes view: the list of stored meetings and one open note, the start area and the live
// panel of a running recording or import, note templates, the share-link sheet, and a note's
// follow-ups and questions. Runs after app.js and uses its helpers; the native side keeps every
// note, the page only the one it shows.
'use strict';

const DAY_MS = 86400000;
// Notes may be written again for this long after the recording ended.
const NOTES_INCLUDED_MS = 7 * DAY_MS;
const DEFAULT_NOTES_DAYS = 90;
const DELETE_ARM_MS = 3000;
const LIVE_TICK_MS = 500;
const STATUS_HIDE_MS = 8000;
// Audio warnings that stay until something replaces them.
const LASTING_STATUS = ["isn't coming through", 'Reconnecting', 'Still trying', 'muted'];
// Warnings about the service that the next transcript line proves over.
const CONNECTING_STATUS = ['Reconnecting', 'Still trying'];

const GAPS_LINE = 'Mark gaps: write "Not discussed." under any section that wasn\'t covered.';
const template = (id, name, group, ...lines) => ({ id, name, group, prompt: lines.join('\n') });
const NOTE_TEMPLATES = [
  template('meeting', 'Meeting notes', 'General',
    'Start with attendees and context, organize the rest by topic as it was discussed, and end with next steps.'),
  template('think', 'Think out loud', 'General',
    '## The main idea', '## Key points, grouped by theme', '## Questions to explore', '## Next steps'),
  template('meddpicc', 'MEDDPICC', 'Sales', '## Metrics', '## Economic buyer', '## Decision criteria',
    '## Decision process', '## Paper process', '## Identified pain', '## Champion', '## Competition', '## Risks',
    '## Next steps (owner, date)', GAPS_LINE),
  template('discovery', 'Discovery call', 'Sales', '## Company and their role', '## Current situation',
    '## Pain points and their impact', '## Goals', '## Current tools', '## Budget and timeline', '## Decision makers',
    '## Objections', '## Next steps', GAPS_LINE),
  template('deal', 'Deal review', 'Sales', '## Deal summary', '## Stage and close date', '## Stakeholders',
    '## Risks and blockers', '## What we need', '## Next steps (owner, date)'),
  template('roadmap', 'Roadmap review', 'Product', '## Priorities discussed', '## Decisions', '## Trade-offs',
    '## Open questions', '## Action items (owner)'),
  template('prd', 'PRD kickoff', 'Product', '## Problem', '## Who it\'s for', '## Goals and success metrics',
    '## In scope', '## Out of scope', '## Requirements', '## Risks and open questions', '## Next steps'),
  template('interview', 'User interview', 'Product', '## About the participant', '## Context', '## Goals',
    '## Pain points (with short quotes)', '## Workarounds', '## Requests', '## Surprises', '## Follow-ups'),
  template('one-on-one', '1:1', 'Team', '## Updates', '## Wins', '## Challenges', '## Feedback (both ways)',
    '## Growth', '## Action items (owner)'),
  template('standup', 'Standup', 'Team',
    'For each person, as a ## heading with their name if said: Yesterday, Today, Blockers.', '## Blockers needing help'),
  template('retro', 'Retro', 'Team', '## What went well', '## What didn\'t', '## Ideas', '## Action items (owner)'),
  template('scorecard', 'Interview scorecard', 'Recruiting', '## Candidate and role',
    '## Competencies (each with evidence and a 1–4 rating only if the interviewer gave one)', '## Strengths',
    '## Concerns', '## Recommendation (only if stated)'),
];
// Names the user or the company chose are never translated; the groups' own names are.
const USER_GROUPS = ['Company', 'Yours'];

// The views' own memory in local storage; a value that does not parse counts as missing.
function storedJson(key) {
  try {
    return JSON.parse(localStorage.getItem(key));
  } catch (error) {
    return null;
  }
}

function ownTemplates() {
  const stored = storedJson('note-templates');
  return (Array.isArray(stored) ? stored : []).filter((item) => item && typeof item.id === 'string')
    .map((item) => ({ id: item.id, name: String(item.name || ''), prompt: String(item.prompt || ''), group: 'Yours' }));
}

const allTemplates = () => [...NOTE_TEMPLATES, ...workspaceTemplates, ...ownTemplates()];
const templateById = (id) => allTemplates().find((item) => item.id === id) || NOTE_TEMPLATES[0];
const sentTemplate = (chosen) => ({ id: chosen.id, name: chosen.name, prompt: chosen.prompt });
const storedTemplateId = () => localStorage.getItem('note-template') || 'meeting';
const isBuiltIn = (name) => NOTE_TEMPLATES.some((item) => item.name === name);

function fillTemplateSelect(select, id) {
  const groups = new Map();
  for (const item of allTemplates()) {
    if (!groups.has(item.group)) groups.set(item.group, el('optgroup', { label: item.group }));
    groups.get(item.group).append(el('option', {
      value: item.id, selected: item.id === id, translate: !USER_GROUPS.includes(item.group),
    }, item.name));
  }
  select.replaceChildren(...groups.values());
  if (!allTemplates().some((item) => item.id === id)) select.selectedIndex = 0;
}

$('#custom-template').addEventListener('click', async () => {
  const name = $('#template-name');
  const prompt = $('#template-prompt');
  name.value = '';
  prompt.value = '';
  if (await ask($('#template-dialog')) !== 'save') return;
  const made = { id: `custom-${Date.now()}`, name: name.value.trim(), prompt: prompt.value.trim() };
  if (made.name === '' || made.prompt === '') {
    toast('Give it a name and some sections');
    return;
  }
  const stored = storedJson('note-templates');
  localStorage.setItem('note-templates', JSON.stringify([...(Array.isArray(stored) ? stored : []), made]));
  localStorage.setItem('note-template', made.id);
  renderNotesView();
});

// ---- Formats -------------------------------------------------------------------------------

// Minutes without an hour part, so 75 minutes read 75:00; fractions are cut off.
function clock(seconds) {
  const whole = Math.max(0, Math.floor(Number(seconds) || 0));
  return `${Math.floor(whole / 60)}:${pad2(whole % 60)}`;
}

// How much of a meeting went untranscribed, each side on its own where only part of the
// recording's audio was lost, then why; the reason is a text of its own, which the page
// translates when it knows it. Nothing for a note heard whole.
function untranscribedText(note) {
  const total = num(note.untranscribed);
  if (total <= 0) return [];
  const me = num(note.untranscribed_me);
  const them = num(note.untranscribed_them);
  const sides = (me > 0 || them > 0) && !(me === total && them === total);
  const how = !sides ? `${clock(total)} of the recording`
    : me > 0 && them > 0 ? `${clock(me)} of what you said and ${clock(them)} of what the others said`
      : me > 0 ? `${clock(me)} of what you said` : `${clock(them)} of what the others said`;
  const why = String(note.untranscribed_why || '').trim();
  if (!why) return [`${how} couldn't be transcribed.`];
  return [`${how} couldn't be transcribed:`, ' ', why];
}

function noteLine(line) {
  const who = line.who === 'me' ? 'me' : 'them';
  const label = who === 'me' ? 'Me' : Number(line.speaker) ? `Speaker ${line.speaker}` : 'Them';
  return el('p', {}, el('b', { className: who }, label), ' ', userText('span', {}, String(line.text || '')));
}

// One formatter per set of options: making one costs far more than using it, and a long list
// formats every card.
const dateFormats = new Map();
function dateText(at, options) {
  const key = JSON.stringify(options);
  if (!dateFormats.has(key)) dateFormats.set(key, new Intl.DateTimeFormat(window.uiLocale, options));
  return dateFormats.get(key).format(new Date(at));
}
const capitalised = (text) => String(text || '').charAt(0).toUpperCase() + String(text || '').slice(1);

async function copyText(text, message) {
  try {
    await navigator.clipboard.writeText(text);
  } catch (error) {
    return false;
  }
  if (message) toast(message);
  return true;
}

// ---- List ----------------------------------------------------------------------------------

let openNoteId = null;
// The note shown in the note view, as last loaded.
let shownNote = null;
let deleteArmed = null;
let syncStarted = false;
// The last rendering of the view that navigation started, for those who must wait for it.
let notesRendering = Promise.resolve();
// Counts what changes the view under a rendering: a newer rendering, an opened note, a start or
// stop. A rendering overtaken while it waited for an answer draws nothing more of its own.
let notesChanges = 0;
const overtakeRendering = () => { notesChanges += 1; };

const noteViewOpen = () => !$('#note-view').hidden;
// The start area belongs to the list: an open note or a running recording keeps it hidden.
const showStartArea = () => { $('#notes-start').hidden = noteViewOpen(); };

function kindText(summary) {
  if (summary.kind === 'thinking') return 'Thinking out loud';
  if (summary.kind === 'upload') return 'Uploaded recording';
  return summary.template || 'Meeting';
}

// The title the native side gives notes that the writer left without one.
const UNTITLED = 'Untitled notes';

// A card off screen is not laid out (`content-visibility: auto`), and accessibility clients
// then find no name inside it: each card carries its name itself. The page's translation would
// look that name up as one text, the user's title in it, so the card is kept from it and its
// own words are translated here.
function noteCard(summary) {
  const given = String(summary.title || '');
  const title = given === UNTITLED ? '' : given;
  const kind = kindText(summary);
  const heading = title || window.t(UNTITLED);
  const when = dateText(summary.id, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
  const line = `${when} · ${clock(summary.seconds)} · ${kind !== summary.template || isBuiltIn(kind) ? window.t(kind) : kind}`;
  const kept = summary.keep ? window.t('Kept') : null;
  const card = el('button', { type: 'button', className: 'note-card', translate: false },
    el('b', {}, heading), el('small', {}, line), kept && el('span', { className: 'note-kept' }, kept));
  card.setAttribute('aria-label', [heading, line, kept].filter(Boolean).join(', '));
  card.addEventListener('click', () => openNote(summary.id));
  return card;
}

// The answer of a command whose failure counts as having nothing to report.
const answerOrNull = (command) => invoke(command).then((answer) => answer ?? null, () => null);

async function renderNotesView() {
  overtakeRendering();
  const mine = notesChanges;
  const current = () => notesChanges === mine;
  const status = await answerOrNull('notes_status');
  if (!current()) return;
  const recording = status !== null;
  $('#notes-start').hidden = recording || noteViewOpen();
  if (recording) showLive(status);
  else {
    stopLiveClock();
    $('#notes-live').hidden = true;
  }
  fillTemplateSelect($('#note-template'), storedTemplateId());
  if (!syncStarted) {
    syncStarted = true;
    invoke('notes_sync').catch((error) => console.warn('notes sync failed:', error));
  }
  // The calendar answers over the network: the stored notes never wait for it.
  if (recording) $('#upcoming').hidden = true;
  else renderUpcoming(current);
  let summaries;
  try {
    summaries = await invoke('notes_list');
  } catch (error) {
    if (current()) toast(error);
    return;
  }
  if (!current()) return;
  summaries = Array.isArray(summaries) ? summaries : [];
  $('#notes-list-head').hidden = summaries.length === 0 || recording;
  $('#notes-list').replaceChildren(...summaries.map(noteCard));
}

function showList() {
  $('#note-view').hidden = true;
  $('#notes-list').hidden = false;
  notesRendering = renderNotesView();
  return notesRendering;
}

$('#note-back').addEventListener('click', showList);
$('button.nav[data-view="notes"]').addEventListener('click', showList);

async function exportAll() {
  try {
    await invoke('notes_sync');
  } catch (error) {
    // Meetings kept only on the account are left out; the PC's are exported all the same.
  }
  let answer;
  try {
    answer = await invoke('notes_export_all');
  } catch (error) {
    toast(error);
    return;
  }
  const count = num(answer && answer.count);
  toast(count === 1 ? 'Exported 1 meeting to Documents › Tirnel Notes'
    : `Exported ${grouped(count)} meetings to Documents › Tirnel Notes`);
}
$('#notes-export-all').addEventListener('click', exportAll);
$('#settings-export-all').addEventListener('click', exportAll);

listen('notes-synced', () => {
  if (!$('#view-notes').hidden && !noteViewOpen()) renderNotesView();
});

// ---- One note ------------------------------------------------------------------------------

function notesDays() {
  return num(state.settings && state.settings.notes_days) || DEFAULT_NOTES_DAYS;
}

function renderNoteMeta(note) {
  const removal = new Date(num(note.id) + notesDays() * DAY_MS);
  const removalText = dateText(removal, {
    month: 'short', day: 'numeric', year: removal.getFullYear() === new Date().getFullYear() ? undefined : 'numeric',
  });
  const name = note.template && note.template.name ? String(note.template.name) : '';
  $('#note-meta').replaceChildren(
    `${dateText(note.id, { weekday: 'short', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' })} · `,
    `${clock(note.seconds)} · `,
    el('span', { translate: isBuiltIn(name) }, name),
    ' · ',
    el('span', {}, note.keep ? 'Kept until you delete it' : `Removed ${removalText} unless kept`));
  const keep = $('#note-keep');
  keep.textContent = note.keep ? 'Don\'t keep' : 'Keep';
  keep.setAttribute('aria-pressed', note.keep ? 'true' : 'false');
}

const hasTranscript = (note) => Array.isArray(note.lines) && note.lines.length > 0;
const isFresh = (note) => Boolean(note.permit)
  && Date.now() < num(note.id) + num(note.seconds) * 1000 + NOTES_INCLUDED_MS;

async function openNote(id) {
  let note;
  try {
    note = await invoke('notes_get', { id });
  } catch (error) {
    toast(error);
    return;
  }
  overtakeRendering();
  openNoteId = id;
  shownNote = note;
  disarmDelete();
  // "Coming up" belongs to the list as well; going back draws it again.
  $('#upcoming').hidden = true;
  $('#notes-list').hidden = true;
  $('#notes-list-head').hidden = true;
  $('#notes-start').hidden = true;
  $('#note-view').hidden = false;
  renderNoteMeta(note);
  const unheard = untranscribedText(note);
  $('#note-untranscribed').hidden = unheard.length === 0;
  $('#note-untranscribed').replaceChildren(...unheard);
  const typed = String((note.context && note.context.typed) || '').trim();
  $('#note-mine-wrap').hidden = typed === '';
  $('#note-mine').textContent = typed;
  const notes = String(note.notes || '');
  $('#note-body').replaceChildren(...(notes ? renderMarkdown(notes).map((part) => Object.assign(part, { translate: false }))
    : [el('p', { className: 'note-failed' }, hasTranscript(note)
      ? 'The notes couldn\'t be written. Try Rewrite below; the transcript is saved.'
      : 'No notes were written: nothing was transcribed.')]));
  $('#note-transcript').replaceChildren(...(Array.isArray(note.lines) ? note.lines : []).map(noteLine));
  renderFollowups(note);
  fillTemplateSelect($('#note-rewrite-template'), note.template && note.template.id);
  const fresh = isFresh(note);
  $('#note-rewrite').disabled = !fresh;
  $('#note-rewrite').title = fresh ? '' : 'Notes can be rewritten for a week after recording.';
  renderAsks(note);
}

$('#note-keep').addEventListener('click', async () => {
  const note = shownNote;
  // The value sent, not a flip on the answer: two quick clicks both ask for it.
  const keep = !note.keep;
  try {
    await invoke('notes_keep', { id: note.id, keep });
  } catch (error) {
    toast(error);
    return;
  }
  note.keep = keep;
  if (note === shownNote) renderNoteMeta(note);
});

$('#note-rewrite').addEventListener('click', async () => {
  const button = $('#note-rewrite');
  const id = openNoteId;
  const chosen = templateById($('#note-rewrite-template').value);
  button.disabled = true;
  button.textContent = 'Rewriting…';
  try {
    await invoke('notes_rewrite', { id, template: sentTemplate(chosen) });
  } catch (error) {
    button.textContent = 'Rewrite';
    toast(error);
    return;
  }
  button.textContent = 'Rewrite';
  await openNote(id);
});

$('#note-copy').addEventListener('click', () => copyText(String(shownNote.notes || ''), 'Copied'));

$('#note-export').addEventListener('click', async () => {
  try {
    await invoke('notes_export', { id: openNoteId });
  } catch (error) {
    toast(error);
    return;
  }
  toast('Saved to Documents › Tirnel Notes');
});

function disarmDelete() {
  if (deleteArmed) clearTimeout(deleteArmed.timer);
  deleteArmed = null;
  $('#note-delete').textContent = 'Delete';
}

$('#note-delete').addEventListener('click', async () => {
  const id = openNoteId;
  if (!deleteArmed || deleteArmed.id !== id) {
    disarmDelete();
    $('#note-delete').textContent = 'Click again to delete';
    deleteArmed = { id, timer: setTimeout(disarmDelete, DELETE_ARM_MS) };
    return;
  }
  disarmDelete();
  try {
    await invoke('notes_delete', { id });
  } catch (error) {
    toast(error);
    return;
  }
  showList();
});

// ---- Share by link -------------------------------------------------------------------------

// The note the sheet shows, as last loaded.
let linkNote = null;

function fillLinkDialog(note) {
  linkNote = note;
  const share = note.share || null;
  const link = share && share.link ? String(share.link) : '';
  $('#link-row').hidden = link === '';
  $('#link-off').hidden = link === '';
  $('#link-url').value = link;
  $('#link-transcript').checked = Boolean(share && share.transcript);
  $('#link-make').textContent = link ? 'Update link' : 'Create link';
}

const reloadLinkNote = async () => fillLinkDialog(await invoke('notes_get', { id: linkNote.id }));

$('#note-share').addEventListener('click', () => shareNoteToWorkspace(openNoteId));

$('#note-link').addEventListener('click', async () => {
  try {
    fillLinkDialog(await invoke('notes_get', { id: openNoteId }));
  } catch (error) {
    toast(error);
    return;
  }
  await ask($('#link-dialog'));
});

$('#link-make').addEventListener('click', async () => {
  const button = $('#link-make');
  button.disabled = true;
  try {
    const link = await invoke('notes_share', { id: linkNote.id, transcript: $('#link-transcript').checked });
    await reloadLinkNote();
    await copyText(String(link), 'Link copied');
  } catch (error) {
    toast(error);
  }
  button.disabled = false;
});

$('#link-copy').addEventListener('click', () => copyText($('#link-url').value, 'Link copied'));

$('#link-off').addEventListener('click', async () => {
  try {
    await invoke('notes_unshare', { id: linkNote.id });
    await reloadLinkNote();
  } catch (error) {
    toast(error);
    return;
  }
  toast('Link turned off');
});

// ---- Follow-ups ----------------------------------------------------------------------------

const FOLLOWUP_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const FOLLOWUP_TIME = /^(\d{1,2}):(\d{2})$/;

// The writer's day as a local date and time; a day in another form is shown as it came, and a
// time in another form is left out rather than read as midnight.
function followupWhen(item) {
  const date = FOLLOWUP_DATE.exec(String(item.date));
  if (!date) return String(item.date);
  const time = FOLLOWUP_TIME.exec(String(item.time || ''));
  const at = new Date(Number(date[1]), Number(date[2]) - 1, Number(date[3]), time ? Number(time[1]) : 0, time ? Number(time[2]) : 0);
  const dayText = dateText(at, { weekday: 'short', month: 'short', day: 'numeric' });
  return time ? `${dayText}, ${dateText(at, { hour: 'numeric', minute: '2-digit' })}` : dayText;
}

function followupRow(note, item, index) {
  const row = el('li', { className: [item.mine ? 'mine' : '', item.done ? 'done' : ''].join(' ').trim() });
  const tick = el('input', { type: 'checkbox', checked: Boolean(item.done) });
  tick.addEventListener('change', async () => {
    const done = tick.checked;
    try {
      await invoke('notes_followup', { id: note.id, index, done });
    } catch (error) {
      tick.checked = !done;
      toast(error);
      return;
    }
    item.done = done;
    row.classList.toggle('done', done);
  });
  const owned = !item.mine && item.owner;
  const text = owned
    ? el('span', { className: 'fu-text', translate: false }, el('b', {}, String(item.owner)), ': ', String(item.text || ''))
    : userText('span', { className: 'fu-text' }, capitalised(item.text));
  row.append(el('label', {}, tick, text));
  if (item.date) row.append(el('span', { className: 'fu-when', translate: false }, followupWhen(item)));
  if (item.date && (item.mine || item.meeting)) row.append(calendarButton(note, item, index));
  return row;
}

function calendarButton(note, item, index) {
  const button = el('button', { type: 'button', className: 'link small', disabled: Boolean(item.added) },
    item.added ? 'Added to calendar' : 'Add to calendar');
  button.addEventListener('click', async () => {
    button.disabled = true;
    const event = { title: capitalised(item.text), date: item.date, end: null, location: '', notes: String(note.title || '') };
    if (item.time) event.start = item.time;
    let sentence;
    try {
      sentence = await invoke('calendar_add', { event });
    } catch (error) {
      button.disabled = false;
      toast(error);
      return;
    }
    invoke('notes_followup', { id: note.id, index, added: true }).catch(() => {});
    item.added = true;
    button.textContent = 'Added to calendar';
    toast(sentence ? String(sentence) : 'Added to your calendar');
  });
  return button;
}

function renderFollowups(note) {
  const items = Array.isArray(note.followups) ? note.followups : [];
  const list = $('#note-followups-list');
  $('#note-followups').hidden = items.length === 0;
  list.replaceChildren();
  const indexed = items.map((item, index) => ({ item, index }));
  const mine = indexed.filter(({ item }) => item.mine);
  const others = indexed.filter(({ item }) => !item.mine);
  for (const [heading, group] of [['Yours', mine], ['Waiting on others', others]]) {
    if (group.length === 0) continue;
    list.append(el('h3', {}, heading),
      el('ul', { className: 'fu-list' }, ...group.map(({ item, index }) => followupRow(note, item, index))));
  }
  $('#note-followups-copy').hidden = mine.length === 0;
}

$('#note-followups-copy').addEventListener('click', () => {
  const todos = (shownNote.followups || []).filter((item) => item.mine && !item.done)
    .map((item) => `- ${capitalised(item.text)}${item.date ? ` (${followupWhen(item)})` : ''}`);
  copyText(todos.join('\n'), 'Copied');
});

// ---- Questions -----------------------------------------------------------------------------

function askItem(question, answer) {
  const item = el('div', { className: 'note-qa' }, userText('div', { className: 'note-q' }, question));
  if (answer === null || answer === undefined) {
    item.append(el('div', { className: 'note-a pending' }, 'Thinking…'));
    return item;
  }
  const copy = el('button', { type: 'button', className: 'link small' }, 'Copy');
  copy.addEventListener('click', () => copyText(String(answer), 'Copied'));
  item.append(el('div', { className: 'note-a' },
    el('div', { className: 'note-a-text', translate: false }, ...renderMarkdown(answer)),
    el('div', { className: 'note-a-foot' }, copy)));
  return item;
}

function enableAsking(enabled) {
  for (const control of [...$$('#note-ask-chips button'), $('#note-ask-go'), $('#note-ask-input')]) control.disabled = !enabled;
}

function renderAsks(note) {
  $('#note-ask-hint').textContent = hasTranscript(note) ? '' : 'This note has no transcript to ask about.';
  $('#note-asks').replaceChildren(...(Array.isArray(note.asks) ? note.asks : []).map((asked) => askItem(asked.q, asked.a)));
  enableAsking(hasTranscript(note));
}

async function askAbout(text) {
  const question = String(text || '').trim();
  if (question === '') return;
  const note = shownNote;
  const waiting = askItem(question, null);
  $('#note-asks').append(waiting);
  waiting.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  enableAsking(false);
  try {
    const asked = await invoke('notes_ask', { id: note.id, question });
    // The section now belongs to a note opened since; the native side kept the answer with its own.
    if (note !== shownNote) return;
    waiting.replaceWith(askItem(asked.q, asked.a));
    $('#note-ask-input').value = '';
    note.asks = [...(Array.isArray(note.asks) ? note.asks : []), asked];
  } catch (error) {
    if (note !== shownNote) return;
    waiting.remove();
    toast(error);
  }
  enableAsking(hasTranscript(note));
  $('#note-ask-input').focus();
}

$('#note-ask-form').addEventListener('submit', (event) => {
  event.preventDefault();
  askAbout($('#note-ask-input').value);
});
for (const chip of $$('#note-ask-chips button')) chip.addEventListener('click', () => askAbout(chip.dataset.question));

// ---- Live notes ----------------------------------------------------------------------------

let notesKind = 'meeting';
let notesTimer = null;
let statusHideTimer = null;
// The native sentence the status line shows, before translation.
let statusSentence = '';

function readPad() {
  const pad = storedJson('notes-pad');
  return pad && typeof pad === 'object' ? pad : {};
}

function storePad(pad) {
  localStorage.setItem('notes-pad', JSON.stringify(pad));
}

function stopLiveClock() {
  clearInterval(notesTimer);
  notesTimer = null;
}

const importProgress = (done, seconds) => `${clock(done || 0)} of ${clock(seconds)} transcribed`;

function notesBusy(text) {
  overtakeRendering();
  $('#notes-start').hidden = true;
  $('#upcoming').hidden = true;
  $('#notes-writing').textContent = text;
  $('#notes-writing').hidden = false;
}

function showLive(status) {
  notesKind = status.kind;
  const upload = notesKind === 'upload';
  const panel = $('#notes-live');
  panel.classList.toggle('upload', upload);
  const kind = $('#notes-live-kind');
  kind.translate = !upload;
  kind.textContent = upload ? String(status.name || '') : notesKind === 'thinking' ? 'Thinking out loud' : 'Taking meeting notes';
  $('#notes-attendees').hidden = notesKind === 'thinking';
  $('#notes-mine-col').hidden = upload;
  const stop = $('#notes-stop');
  stop.disabled = Boolean(status.stopping);
  stop.textContent = status.stopping ? 'Stopping…' : 'Stop and write notes';
  const pad = readPad();
  $('#notes-attendees').value = String(pad.attendees || '');
  $('#notes-pad').value = String(pad.typed || '');
  const lines = Array.isArray(status.lines) ? status.lines : [];
  $('#notes-lines').replaceChildren(...(lines.length > 0 ? lines.map(noteLine) : [el('p', { className: 'notes-empty' },
    upload ? 'Transcribing… sentences appear here as each part of the recording is done.'
      : 'Listening… sentences appear here about a minute after they\'re said.')]));
  stopLiveClock();
  const timer = $('#notes-timer');
  if (upload) timer.textContent = importProgress(status.done, status.seconds);
  else {
    const start = Date.now() - num(status.elapsed) * 1000;
    const tick = () => { timer.textContent = clock((Date.now() - start) / 1000); };
    tick();
    notesTimer = setInterval(tick, LIVE_TICK_MS);
  }
  panel.hidden = false;
}

for (const field of ['#notes-attendees', '#notes-pad']) {
  $(field).addEventListener('input', () => {
    storePad({ attendees: $('#notes-attendees').value, typed: $('#notes-pad').value, event: readPad().event });
  });
}

// Set while a start waits for its answer (or an import for its file), so a second click starts nothing.
let starting = false;

async function startNotes(kind, event) {
  if (starting) return;
  starting = true;
  try {
    await startRecording(kind, event);
  } finally {
    starting = false;
  }
}

async function startRecording(kind, event) {
  localStorage.setItem('note-template', $('#note-template').value);
  if (kind === 'meeting' && localStorage.getItem('consent-ack') !== '1') {
    $('#consent-ok').checked = false;
    $('#consent-go').disabled = true;
    if (await ask($('#consent-dialog')) !== 'go') return;
    localStorage.setItem('consent-ack', '1');
  }
  try {
    await invoke('notes_start', { kind });
  } catch (error) {
    toast(error);
    return;
  }
  overtakeRendering();
  localStorage.removeItem('notes-pad');
  if (event) {
    const attendees = (Array.isArray(event.attendees) ? event.attendees : [])
      .map((person) => person.name || person.email).filter(Boolean).join(', ');
    storePad({ attendees, typed: '', event: event.title });
  }
  $('#note-view').hidden = true;
  $('#notes-list').hidden = false;
  $('#notes-start').hidden = true;
  $('#notes-list-head').hidden = true;
  $('#upcoming').hidden = true;
  showLive({ kind, elapsed: 0, lines: [] });
}

$('#start-meeting').addEventListener('click', () => startNotes('meeting'));
$('#start-thinking').addEventListener('click', () => {
  if ($('#note-template').value === 'meeting') $('#note-template').value = 'think';
  startNotes('thinking');
});

$('#consent-ok').addEventListener('change', () => { $('#consent-go').disabled = !$('#consent-ok').checked; });
$('#consent-copy').addEventListener('click', () =>
  copyText('Heads up: I\'m taking notes with Tirnel. It keeps a transcript for my notes; no audio is saved.',
    'Copied. Paste it in the meeting chat.'));

const trimmed = (value) => String(value || '').trim();

$('#notes-stop').addEventListener('click', async () => {
  const stop = $('#notes-stop');
  if (notesKind === 'upload') {
    stop.disabled = true;
    stop.textContent = 'Stopping…';
    invoke('notes_import_stop').catch(toast);
    return;
  }
  stopLiveClock();
  $('#notes-live').hidden = true;
  notesBusy('Writing your notes…');
  const pad = readPad();
  const context = { attendees: trimmed(pad.attendees), typed: trimmed(pad.typed), event: pad.event || '' };
  let note;
  try {
    note = await invoke('notes_stop', { template: sentTemplate(templateById(storedTemplateId())), context });
  } catch (error) {
    $('#notes-writing').hidden = true;
    showStartArea();
    toast(error);
    renderNotesView();
    return;
  }
  localStorage.removeItem('notes-pad');
  $('#notes-writing').hidden = true;
  showStartArea();
  // A meeting whose audio went unheard opens all the same, to say so.
  const shown = Boolean(note) && (hasTranscript(note) || num(note.untranscribed) > 0);
  if (!shown) toast('Nothing was said, so there\'s nothing to write up.');
  await renderNotesView();
  if (shown) await openNote(note.id);
});

listen('notes-line', (event) => {
  const list = $('#notes-lines');
  const empty = $('.notes-empty', list);
  if (empty) empty.remove();
  list.append(noteLine(event.payload || {}));
  list.scrollTop = list.scrollHeight;
  if (CONNECTING_STATUS.some((warning) => statusSentence.includes(warning))) hideStatus();
});

function hideStatus() {
  clearTimeout(statusHideTimer);
  statusSentence = '';
  $('#notes-status').hidden = true;
}

listen('notes-audio', (event) => {
  const line = $('#notes-status');
  statusSentence = String(event.payload || '');
  clearTimeout(statusHideTimer);
  line.textContent = statusSentence;
  line.hidden = false;
  if (!LASTING_STATUS.some((warning) => statusSentence.includes(warning))) statusHideTimer = setTimeout(hideStatus, STATUS_HIDE_MS);
});

listen('notes-interrupted', (event) => {
  toast(String(event.payload || ''));
  // A stop already asked for writes the notes from what was captured.
  if (!$('#notes-live').hidden) $('#notes-stop').click();
});

// ---- Importing a recording -----------------------------------------------------------------

$('#start-upload').addEventListener('click', async () => {
  if (starting) return;
  const id = $('#note-template').value;
  localStorage.setItem('note-template', id);
  let started;
  starting = true;
  try {
    started = await invoke('notes_import', { template: sentTemplate(templateById(id)) });
  } catch (error) {
    $('#notes-writing').hidden = true;
    showStartArea();
    toast(error);
    return;
  } finally {
    starting = false;
  }
  $('#notes-writing').hidden = true;
  if (!started) return;
  $('#note-view').hidden = true;
  $('#notes-list').hidden = false;
  await renderNotesView();
});

listen('notes-import-reading', () => notesBusy('Reading the recording…'));
listen('notes-import-progress', (event) => {
  const progress = event.payload || {};
  if (notesKind === 'upload') $('#notes-timer').textContent = importProgress(progress.done, progress.seconds);
});
listen('notes-import-writing', () => {
  $('#notes-live').hidden = true;
  notesBusy('Writing your notes…');
});
listen('notes-import-done', async (event) => {
  const done = event.payload || {};
  $('#notes-writing').hidden = true;
  $('#notes-live').hidden = true;
  showStartArea();
  if (done.empty) toast(done.problem || 'No speech was found in that recording.');
  else if (done.problem) toast(`Only part of the recording was transcribed. ${done.problem}`);
  await renderNotesView();
  if (!done.empty) await openNote(done.id);
});

// ---- A meeting taken on the pill -----------------------------------------------------------

async function takePendingMeeting() {
  const pending = await answerOrNull('meeting_pending');
  if (!pending) return;
  $('button.nav[data-view="notes"]').click();
  await notesRendering;
  await startNotes('meeting', pending.event || null);
}

listen('meeting-take', takePendingMeeting);
takePendingMeeting();
