// The calendar rows of the settings view: each row shows whether its calendar is connected and
// as whom, and connects, reconnects or disconnects it. The connections live on the native side.
'use strict';

const CALENDARS = { google: 'Google Calendar', microsoft: 'Outlook calendar', icloud: 'iCloud Calendar' };
const CALENDAR_FIRST_LINES = {
  google: 'Start notes from your meetings, and add events by voice',
  microsoft: 'Microsoft 365, Outlook.com and Teams meetings',
  icloud: 'With an app-specific password from your Apple Account',
};
const APP_PASSWORD_HELP = 'https://support.apple.com/102654';

async function disconnectCalendar(provider) {
  try {
    await invoke('calendar_disconnect', { provider });
  } catch (error) {
    toast(error);
  }
  await renderCalendars();
}

async function renderCalendars() {
  let statuses;
  try {
    statuses = await invoke('calendar_status');
  } catch (error) {
    return;
  }
  for (const row of $$('.cal-row')) {
    const provider = row.dataset.cal;
    const status = statuses && statuses[provider];
    row.hidden = !status || status.available !== true;
    if (row.hidden) continue;
    const line = $('.cal-state', row);
    const old = $('.cal-go', row);
    // A fresh button, so that a click does what the row says now.
    const go = el('button', { type: 'button', className: old.className });
    if (status.connected && !status.write) {
      line.textContent = 'Reconnect so you can add events by voice';
      go.textContent = 'Reconnect';
      go.addEventListener('click', () => connectCalendar(provider));
    } else if (status.connected) {
      line.textContent = status.email ? `Connected as ${status.email}` : 'Connected';
      go.textContent = 'Disconnect';
      go.addEventListener('click', () => disconnectCalendar(provider));
    } else {
      line.textContent = CALENDAR_FIRST_LINES[provider];
      go.textContent = 'Connect';
      go.addEventListener('click', () => connectCalendar(provider));
    }
    old.replaceWith(go);
  }
}

async function connectCalendar(provider) {
  try {
    if (provider === 'icloud') {
      $('#icloud-password').value = '';
      if (await ask($('#icloud-dialog')) !== 'go') return;
      await invoke('calendar_connect_icloud', { email: $('#icloud-email').value, password: $('#icloud-password').value });
    } else {
      toast('Finish signing in in your browser');
      await invoke('calendar_connect', { provider });
    }
    toast(`${CALENDARS[provider]} connected`);
  } catch (error) {
    toast(error);
  }
  await renderCalendars();
}

$('#icloud-help').addEventListener('click', () => {
  invoke('calendar_open', { url: APP_PASSWORD_HELP }).catch(() => {});
});
