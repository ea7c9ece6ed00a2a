// "Coming up" at the top of the Notes view: the next meetings of the connected calendars, each
// with "Take notes" and, when it carries a meeting link, "Join".
'use strict';

const UPCOMING_HOURS = 36;
const UPCOMING_SHOWN = 4;
// A meeting counts as on from five minutes before its start.
const LIVE_LEAD_MS = 300000;

const eventTime = (ms) => new Date(ms).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });

function eventTimeLabel(event, now, live) {
  if (live) return 'Now';
  const start = new Date(num(event.start));
  const weekday = dayKey(start) === dayKey(new Date(now)) ? '' : `${start.toLocaleDateString(undefined, { weekday: 'short' })} `;
  return `${weekday}${eventTime(num(event.start))}`;
}

function attendeeLine(attendees) {
  const names = (attendees || []).map((person) => person.name || String(person.email || '').split('@')[0]);
  if (names.length === 0) return 'Just you';
  if (names.length <= 3) return names.join(', ');
  return `${names.slice(0, 3).join(', ')} +${names.length - 3}`;
}

function eventCard(event, now) {
  const live = num(event.start) <= now + LIVE_LEAD_MS && num(event.end) > now;
  const actions = el('div', { className: 'event-actions' });
  if (event.join_url) {
    const join = el('button', { type: 'button', className: 'link small' }, 'Join');
    join.addEventListener('click', () => invoke('calendar_open', { url: event.join_url }).catch(toast));
    actions.append(join);
  }
  const take = el('button', { type: 'button', className: live ? 'primary small' : 'ghost small' }, 'Take notes');
  take.addEventListener('click', () => startNotes('meeting', event));
  actions.append(take);
  return el('div', { className: live ? 'event-card now' : 'event-card' },
    el('span', { className: 'event-time' }, eventTimeLabel(event, now, live)),
    el('div', { className: 'event-main' }, userText('strong', {}, event.title), userText('small', {}, attendeeLine(event.attendees))),
    actions);
}

// `current` tells whether the rendering of the view that asked is still the one on screen: an
// answer that comes after the user moved on draws nothing.
async function renderUpcoming(current) {
  const section = $('#upcoming');
  let statuses = null;
  try {
    statuses = await invoke('calendar_status');
  } catch (error) {
    // No status: no calendar counts as connected.
  }
  if (!current()) return;
  if (!Object.values(statuses || {}).some((status) => status && status.connected === true)) {
    section.hidden = true;
    return;
  }
  let events = [];
  try {
    events = await invoke('calendar_upcoming', { hours: UPCOMING_HOURS });
  } catch (error) {
    // Treated as no events.
  }
  if (!current()) return;
  const now = Date.now();
  const kept = (Array.isArray(events) ? events : []).slice(0, UPCOMING_SHOWN);
  section.hidden = kept.length === 0;
  $('#upcoming-list').replaceChildren(...kept.map((event) => eventCard(event, now)));
}
