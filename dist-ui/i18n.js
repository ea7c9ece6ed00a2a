// Translates the page in place: every English text and the four attributes below are looked
// up in the dictionary of the interface language, at load and whenever a script changes them.
// User content is marked translate="no" by the page scripts and never touched.
'use strict';
(() => {
  const ATTRS = ['placeholder', 'title', 'aria-label', 'label'];
  const EXCLUDED = '[translate="no" i], script, style, textarea, code';
  const SPACE_RUN = /[ \t\n\r\f\v]+/g;
  const PLACEHOLDER = /\{(\d)\}/g;

  const dictionaries = window.TIRNEL_I18N || {};

  const chosenLanguage = () => {
    let stored = null;
    try {
      stored = window.localStorage.getItem('ui-language');
    } catch (error) {
      stored = null;
    }
    const tag = stored && stored !== 'auto' ? stored : navigator.language || 'en';
    const code = String(tag).slice(0, 2).toLowerCase();
    return Object.prototype.hasOwnProperty.call(dictionaries, code) ? code : 'en';
  };

  const language = chosenLanguage();
  window.uiLanguage = language;
  // Dates and numbers follow the interface language; the webview's locale only adds its region
  // when it is of the same language. The Portuguese texts are Brazil's.
  const sessionLocale = navigator.language || 'en';
  window.uiLocale = sessionLocale.slice(0, 2).toLowerCase() === language ? sessionLocale
    : language === 'pt' ? 'pt-BR' : language;
  document.documentElement.setAttribute('lang', language);

  if (language === 'en') {
    window.t = (text) => text;
    window.sentenceOf = (key) => key;
    return;
  }

  const escapeForPattern = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

  // The value's placeholders are filled from the captures of the key's placeholders with the
  // same digit; captures go in as they are, never translated themselves.
  const patternOf = (key, value) => {
    const digits = [];
    const source = escapeForPattern(key).replace(/\\\{(\d)\\\}/g, (whole, digit) => {
      digits.push(digit);
      return '([\\s\\S]*?)';
    });
    return { regex: new RegExp('^' + source + '$'), digits, value };
  };

  const exact = new Map();
  const patterns = [];
  for (const [key, value] of Object.entries(dictionaries[language])) {
    if (/\{\d\}/.test(key)) patterns.push(patternOf(key, value));
    else exact.set(key, value);
  }
  // Longest expression first, so a specific pattern wins over a shorter one that also matches;
  // the sort is stable, so equal lengths keep dictionary order.
  patterns.sort((a, b) => b.regex.source.length - a.regex.source.length);

  const translateKey = (key) => {
    if (exact.has(key)) return exact.get(key);
    for (const pattern of patterns) {
      const match = pattern.regex.exec(key);
      if (!match) continue;
      return pattern.value.replace(PLACEHOLDER, (whole, digit) => {
        const at = pattern.digits.indexOf(digit);
        return at < 0 ? whole : match[at + 1];
      });
    }
    return null;
  };

  const t = (text) => {
    if (typeof text !== 'string') return text;
    const key = text.replace(SPACE_RUN, ' ').trim();
    if (key === '') return text;
    const translated = translateKey(key);
    if (translated === null) return text;
    const leading = /^[ \t\n\r\f\v]*/.exec(text)[0];
    const trailing = /[ \t\n\r\f\v]*$/.exec(text)[0];
    return leading + translated + trailing;
  };
  window.t = t;
  // A key's own value with its placeholders left in, for a script that puts values in their
  // place itself (values that must never be read as part of the sentence).
  window.sentenceOf = (key) => {
    const value = dictionaries[language][key];
    return typeof value === 'string' ? value : key;
  };

  const excluded = (element) => element.closest(EXCLUDED) !== null;

  const skip = (node) => {
    if (node.nodeType === Node.TEXT_NODE) return !node.parentElement || excluded(node.parentElement);
    if (node.nodeType === Node.ELEMENT_NODE) return excluded(node);
    return true;
  };

  const translateText = (node) => {
    const translated = t(node.data);
    if (translated !== node.data) node.data = translated;
  };

  const translateAttributes = (element) => {
    for (const name of ATTRS) {
      const value = element.getAttribute(name);
      if (!value) continue;
      const translated = t(value);
      if (translated !== value) element.setAttribute(name, translated);
    }
  };

  const translateNode = (node) => {
    if (skip(node)) return;
    if (node.nodeType === Node.TEXT_NODE) {
      translateText(node);
      return;
    }
    translateAttributes(node);
    // An excluded element shuts out its whole subtree.
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode: (candidate) => {
        if (candidate.nodeType === Node.ELEMENT_NODE && excluded(candidate)) return NodeFilter.FILTER_REJECT;
        return NodeFilter.FILTER_ACCEPT;
      },
    });
    for (let current = walker.nextNode(); current; current = walker.nextNode()) {
      if (current.nodeType === Node.TEXT_NODE) translateText(current);
      else translateAttributes(current);
    }
  };

  const localizeLanguageNames = () => {
    let names;
    try {
      names = new Intl.DisplayNames([language], { type: 'language' });
    } catch (error) {
      return;
    }
    const nameOf = (code) => {
      let name;
      try {
        name = names.of(code);
      } catch (error) {
        return null;
      }
      if (!name || name === code) return null;
      return name.charAt(0).toLocaleUpperCase(language) + name.slice(1);
    };
    const optionsOf = (id) => {
      const select = document.getElementById(id);
      return select ? Array.from(select.querySelectorAll('option')) : [];
    };
    const relabel = (option, code) => {
      const name = code ? nameOf(code) : null;
      if (name) option.textContent = name;
    };

    const codeOfEnglishName = new Map();
    const dictation = optionsOf('language');
    for (const option of dictation) {
      if (option.value !== '' && option.value !== 'multi' && option.value !== 'en') {
        codeOfEnglishName.set(option.textContent.trim(), option.value);
      }
    }
    for (const option of dictation) {
      if (option.value === '' || option.value === 'multi') continue;
      option.setAttribute('data-en', option.textContent);
      relabel(option, option.value);
    }
    for (const option of optionsOf('translate-to')) {
      if (option.value === '') continue;
      const english = option.textContent.trim();
      option.setAttribute('data-en', option.textContent);
      relabel(option, codeOfEnglishName.get(english) || (english === 'English' ? 'en' : null));
    }
    for (const option of optionsOf('ui-language')) {
      if (option.value === 'auto') continue;
      relabel(option, option.value === 'pt' ? 'pt-BR' : option.value);
    }
  };

  const run = () => {
    localizeLanguageNames();
    if (!document.body) return;
    translateNode(document.body);
    new MutationObserver((records) => {
      for (const record of records) {
        if (record.type === 'characterData' || record.type === 'attributes') translateNode(record.target);
        else record.addedNodes.forEach(translateNode);
      }
    }).observe(document.body, {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
      attributeFilter: ATTRS,
    });
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run);
  else run();
})();
