// The pill: shows what the native side sends on the "pill" and "level" events, decides the
// caption, badge, buttons, hide time and chimes, and hands every offer back by its id when the
// user acts on it or when it leaves the bar.
'use strict';
(() => {
  const bridge = window.__TIRNEL__;
  const invoke = (command, args) => bridge.core.invoke(command, args);
  // Commands whose outcome the pill does not show: a failure changes nothing.
  const send = (command, args) => {
    invoke(command, args).catch(() => {});
  };
  const translated = (text) => (typeof window.t === 'function' ? window.t(text) : text);

  const bar = document.getElementById('pill');
  const badge = document.getElementById('badge');
  const caption = document.getElementById('text');
  const actions = document.getElementById('actions');
  const pauseButton = document.getElementById('read-pause');

  const ACTION_LABELS = { shorter: 'Shorter', friendlier: 'Friendlier', formal: 'Formal', undo: 'Original' };
  const SEPARATOR = ' · ';

  let hideTimer = null;
  let learnedWord = null;
  let learnedRule = null;
  let meetingId = null;
  let eventId = null;
  let reminderId = null;
  // The due reminder on show, and those waiting for their turn, oldest first: the native side
  // sends each one once, so none may be dropped before the user has seen it.
  let shownReminder = null;
  const waitingReminders = [];
  let reminderDue = null;
  // Until the user has closed them they are kept in the page's storage too, since a change of
  // the interface language reloads the page.
  const UNSEEN_REMINDERS = 'pill-unseen-reminders';
  const keepUnseenReminders = () => {
    // The one on show has had its sound.
    const unseen = shownReminder === null ? waitingReminders : [{ ...shownReminder, sounds: false }, ...waitingReminders];
    try {
      if (unseen.length === 0) localStorage.removeItem(UNSEEN_REMINDERS);
      else localStorage.setItem(UNSEEN_REMINDERS, JSON.stringify(unseen));
    } catch (error) {
      // Without storage they last as long as the page.
    }
  };
  const storedUnseenReminders = () => {
    try {
      const stored = JSON.parse(localStorage.getItem(UNSEEN_REMINDERS));
      return Array.isArray(stored) ? stored.filter((update) => update && typeof update === 'object') : [];
    } catch (error) {
      return [];
    }
  };
  let audio = null;
  let audioIdle = null;

  const state = () => bar.dataset.state;

  // The bar's box, told to the window, which takes it as its shape where the desktop cannot
  // show the page's clear parts: the layout box, so that the motion of showing and hiding
  // stays inside it; nothing while idle. Told again only when it changes.
  let toldDrawn;
  const tellDrawn = () => {
    const radius = Math.round(parseFloat(getComputedStyle(bar).borderTopLeftRadius) || 0);
    const area = state() === 'idle' ? null : [bar.offsetLeft, bar.offsetTop, bar.offsetWidth, bar.offsetHeight, radius];
    const told = JSON.stringify(area);
    if (told === toldDrawn) return;
    toldDrawn = told;
    send('pill_drawn', area === null ? {} : { area });
  };
  const busy = () => state() === 'listening' || state() === 'thinking';
  // A screen task's question: the shortcut answers it while it is on the bar, so nothing the
  // page does of its own accord replaces it.
  const asking = () => state() === 'task-confirm';

  // User content: inserted as text and kept out of the translation.
  const userSpan = (tag, text) => {
    const element = document.createElement(tag);
    element.translate = false;
    element.textContent = text;
    return element;
  };

  // Separate text nodes, so that each label is translated on its own.
  const setBadge = (labels) => {
    const parts = [];
    labels.forEach((label, index) => {
      if (index > 0) parts.push(SEPARATOR);
      parts.push(label);
    });
    badge.replaceChildren(...parts);
  };

  const showActions = (names) => {
    const chips = names.map((name) => {
      const chip = document.createElement('button');
      chip.type = 'button';
      chip.className = 'chip';
      chip.textContent = Object.prototype.hasOwnProperty.call(ACTION_LABELS, name) ? ACTION_LABELS[name] : name;
      chip.addEventListener('click', () => {
        showActions([]);
        send('quick_action', { action: name });
      });
      return chip;
    });
    actions.replaceChildren(...chips);
    bar.classList.toggle('has-actions', chips.length > 0);
  };

  const setState = (next, content = '', { hint = false, html = false, userText = false } = {}) => {
    clearTimeout(hideTimer);
    hideTimer = null;
    if (meetingId !== null && next !== 'meeting') {
      send('meeting_dismiss', { id: meetingId });
      meetingId = null;
      setBadge([]);
    }
    if (state() === 'reminder' && next === 'reminder-set') waitingReminders.unshift(shownReminder);
    if (reminderId !== null && next !== 'reminder' && next !== 'reminder-set') {
      if (state() === 'reminder') send('reminder_remove', { id: reminderId });
      reminderId = null;
    }
    if (next !== 'reminder') shownReminder = null;
    if (eventId !== null && next !== 'event') {
      send('event_dismiss', { id: eventId });
      eventId = null;
    }
    bar.dataset.state = next;
    if (next !== 'done') showActions([]);
    caption.translate = !userText;
    caption.removeAttribute('title');
    if (html) caption.replaceChildren(...content);
    else caption.textContent = content;
    caption.className = hint ? 'hint' : '';
    tellDrawn();
    if (next === 'idle') {
      bar.dataset.mode = '';
      if (waitingReminders.length > 0 && reminderDue === null) reminderDue = setTimeout(showWaitingReminder, 300);
    }
    keepUnseenReminders();
  };

  // A dictation that began in the meantime keeps the reminder waiting for the next idle pill.
  const showWaitingReminder = () => {
    reminderDue = null;
    if (busy() || asking() || state() === 'reminder' || waitingReminders.length === 0) return;
    showReminder(waitingReminders.shift());
    send('reminder_showing');
  };

  const hideAfter = (ms) => {
    hideTimer = setTimeout(() => setState('idle'), ms);
  };

  const chime = (notes) => {
    try {
      if (!audio) {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return;
        audio = new Context();
      }
      clearTimeout(audioIdle);
      audio.resume();
      audioIdle = setTimeout(() => audio.suspend(), 500);
      for (const [frequency, offset] of notes) {
        const at = audio.currentTime + offset / 1000;
        const oscillator = audio.createOscillator();
        const gain = audio.createGain();
        oscillator.type = 'sine';
        oscillator.frequency.value = frequency;
        gain.gain.setValueAtTime(0, at);
        gain.gain.linearRampToValueAtTime(0.12, at + 0.01);
        gain.gain.exponentialRampToValueAtTime(0.001, at + 0.18);
        oscillator.connect(gain);
        gain.connect(audio.destination);
        oscillator.start(at);
        oscillator.stop(at + 0.2);
      }
    } catch (error) {
      // A page without sound still shows everything.
    }
  };
  const startSound = () => chime([[660, 0], [880, 60]]);
  // Waking the page's audio can hold its thread for a while: the new state is drawn first.
  const afterPaint = (run) => requestAnimationFrame(() => setTimeout(run, 0));
  const doneSound = () => chime([[880, 0], [660, 60]]);

  const showReminder = (update) => {
    setState('reminder', [userSpan('b', update.text || '')], { html: true });
    setBadge(['Reminder']);
    reminderId = update.id;
    shownReminder = update;
    keepUnseenReminders();
    if (update.sounds === true) startSound();
  };

  const eventWhen = (event) => {
    const [year, month, day] = String(event.date || '').split('-').map(Number);
    const date = new Date(year, month - 1, day);
    const dayPart = date.toLocaleDateString(window.uiLocale, { weekday: 'short', month: 'short', day: 'numeric' });
    const time = (text) => {
      const [hour, minute] = String(text).split(':').map(Number);
      const at = new Date(year, month - 1, day, hour, minute);
      return at.toLocaleTimeString(window.uiLocale, { hour: 'numeric', minute: '2-digit' });
    };
    if (!event.start) return dayPart + ', ' + translated('all day');
    if (event.end) return dayPart + ', ' + translated(time(event.start) + ' to ' + time(event.end));
    return dayPart + ', ' + time(event.start);
  };

  const capitalised = (text) => text.charAt(0).toUpperCase() + text.slice(1);

  const onListening = (update) => {
    const first = update.start === true;
    if (first) {
      bar.style.setProperty('--level', '0');
      if (update.sounds === true) afterPaint(startSound);
    }
    if (update.text) {
      setState('listening', update.text, { userText: true });
    } else if ('warn' in update) {
      if (update.warn) {
        setState('listening', update.warn);
        caption.classList.add('warn');
      } else if (state() === 'listening' && caption.classList.contains('warn')) {
        setState('listening', 'Listening…', { hint: true });
      }
    } else if (state() !== 'listening' || first) {
      setState('listening', bar.dataset.mode === 'command' ? 'Say what to do…' : 'Listening…', { hint: true });
    }
    if (first) {
      const labels = [];
      if (update.private === true) labels.push('Private');
      if (update.mode === 'command') labels.push('Command');
      else if (update.locked === true) labels.push('Hands-free');
      setBadge(labels);
    }
  };

  const onThinking = (update) => {
    let text = 'Polishing…';
    if (update.instruction) text = capitalised(update.instruction) + '…';
    else if (bar.dataset.mode === 'command') text = 'On it…';
    setState('thinking', text);
  };

  const onDone = (update) => {
    if (update.sounds === true) doneSound();
    if (update.milestone !== undefined && update.milestone !== null) {
      setState('done', '🎉 ' + Number(update.milestone).toLocaleString(window.uiLocale) + ' words dictated!');
      showActions([]);
      hideAfter(2800);
      return;
    }
    setState('done', update.instruction ? '✓ ' + update.instruction : String(update.words || 0) + ' words');
    const offered = Array.isArray(update.actions) ? update.actions.map(String) : [];
    showActions(offered);
    hideAfter(offered.length > 0 ? 5500 : 1600);
  };

  const onLearned = (update) => {
    if (update.rule) {
      learnedRule = update.ruleKey;
      learnedWord = null;
      setState('learned', ['Learned: ', userSpan('b', update.rule)], { html: true });
    } else {
      learnedWord = update.word;
      learnedRule = null;
      const word = userSpan('b', '“' + (update.word || '') + '”');
      const parts = update.updated === true ? [word, ' updated in dictionary'] : ['Added ', word, ' to dictionary'];
      setState('learned', parts, { html: true });
    }
    hideAfter(5000);
  };

  const onMeeting = (update) => {
    if (busy()) {
      send('meeting_dismiss', { id: update.id });
      return;
    }
    const wasShowing = state() === 'meeting';
    const detail = update.app ? 'On ' + update.app : 'Starting now';
    const parts = update.title ? [userSpan('b', update.title), SEPARATOR, detail] : [detail];
    setState('meeting', parts, { html: true });
    setBadge([update.kind === 'starting' ? 'Meeting starting' : 'Meeting detected']);
    meetingId = update.id;
    if (!wasShowing) {
      bar.classList.add('intro');
      setTimeout(() => bar.classList.remove('intro'), 450);
    }
  };

  const onEvent = (update) => {
    const event = update.event || {};
    const when = eventWhen(event);
    // The caption and its tooltip hold only the event's own words and its time.
    setState('event', [userSpan('b', event.title || ''), userSpan('span', SEPARATOR + when)], { html: true, userText: true });
    setBadge([]);
    const details = [event.title, when, event.location, event.notes].filter((part) => part);
    if (details.length > 0) caption.title = details.join('\n');
    eventId = update.id;
    hideAfter(20000);
  };

  const handlers = {
    listening: onListening,
    thinking: onThinking,
    done: onDone,
    learned: onLearned,
    toast: (update) => {
      setState('toast', update.text || '');
      hideAfter(1600);
    },
    meeting: onMeeting,
    'meeting-end': (update) => {
      if (meetingId === null || update.id !== meetingId) return;
      meetingId = null;
      setState('idle');
    },
    event: onEvent,
    reading: (update) => {
      setState('reading', update.text || '');
      setBadge([]);
      pauseButton.textContent = translated('Pause');
    },
    task: (update) => {
      setState('task', update.text || '');
      setBadge(['Task']);
    },
    'task-confirm': (update) => {
      setState('task-confirm', update.text || '');
      setBadge(['Tap your shortcut to do it']);
    },
    'reminder-set': (update) => {
      setState('reminder-set', update.text || '');
      reminderId = update.id;
      hideAfter(6000);
    },
    reminder: (update) => {
      if (busy() || asking() || state() === 'reminder' || waitingReminders.length > 0) {
        waitingReminders.push(update);
        keepUnseenReminders();
      } else {
        showReminder(update);
      }
    },
    error: (update) => {
      setState('error', update.text || 'Something went wrong');
      hideAfter(3500);
    },
    rescue: (update) => {
      setState('rescue', update.text || '');
      if (update.text) caption.title = update.text;
      setBadge([]);
      hideAfter(15000);
    },
  };

  const onPill = (payload) => {
    const update = payload && typeof payload === 'object' ? payload : {};
    if (update.mode) bar.dataset.mode = update.mode;
    if ('locked' in update || update.mode) {
      const labels = [];
      if (bar.dataset.mode === 'command') labels.push('Command');
      if (update.locked === true) labels.push('Hands-free');
      setBadge(labels);
    }
    const handler = Object.prototype.hasOwnProperty.call(handlers, update.state) ? handlers[update.state] : null;
    if (handler) handler(update);
    else setState('idle');
  };

  const onLevel = (value) => {
    if (state() !== 'listening') return;
    const level = Number(value);
    if (Number.isFinite(level)) bar.style.setProperty('--level', level.toFixed(3));
  };

  const click = (id, action) => document.getElementById(id).addEventListener('click', action);

  click('meet-take', () => {
    if (meetingId === null) return;
    const id = meetingId;
    meetingId = null;
    setState('idle');
    send('meeting_take', { id });
  });
  click('meet-close', () => setState('idle'));
  click('event-add', () => {
    if (eventId === null) return;
    const id = eventId;
    eventId = null;
    send('event_add', { id });
  });
  click('event-close', () => setState('idle'));
  click('rescue-retry', () => {
    setState('thinking', 'Trying again…');
    send('dictation_retry');
  });
  click('rescue-close', () => {
    setState('idle');
    send('dictation_discard');
  });
  click('remind-close', () => setState('idle'));
  click('task-go', () => {
    setState('task', 'On it…');
    send('task_confirm');
  });
  click('task-stop', () => {
    setState('task', 'Stopping…');
    send('task_stop');
  });
  click('read-pause', async () => {
    let paused;
    try {
      paused = (await invoke('read_pause')) === true;
    } catch (error) {
      return;
    }
    pauseButton.textContent = translated(paused ? 'Carry on' : 'Pause');
    caption.textContent = translated(paused ? 'Paused' : 'Reading aloud');
  });
  click('read-stop', () => {
    send('read_stop');
    setState('idle');
  });

  // After a successful Undo; a failed one leaves the notice and what it remembers as they are.
  const undone = (message) => {
    if (asking()) return;
    setState('toast', message);
    hideAfter(1200);
  };
  click('undo', async () => {
    try {
      if (reminderId !== null && state() === 'reminder-set') {
        await invoke('reminder_remove', { id: reminderId });
        reminderId = null;
        undone('Reminder removed');
      } else if (learnedRule !== null) {
        await invoke('remove_style_rule', { key: learnedRule });
        learnedRule = null;
        undone('Got it, not learned');
      } else if (learnedWord !== null) {
        await invoke('undo_learned', { word: learnedWord });
        learnedWord = null;
        undone('Removed from dictionary');
      }
    } catch (error) {
      // Nothing changes.
    }
  });

  window.addEventListener('storage', (event) => {
    if (event.key === 'ui-language') window.location.reload();
  });

  const resized = new ResizeObserver(tellDrawn);
  resized.observe(bar);
  resized.observe(document.body);
  tellDrawn();

  bridge.event.listen('pill', (event) => onPill(event.payload));
  bridge.event.listen('level', (event) => onLevel(event.payload));

  // Those the page had not shown or the user had not closed before it was loaded again.
  waitingReminders.push(...storedUnseenReminders());
  showWaitingReminder();
})();
