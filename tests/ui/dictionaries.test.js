'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const LANGUAGES = ['de', 'es', 'pt'];
const source = (language) => fs.readFileSync(path.resolve(__dirname, `../../dist-ui/i18n-${language}.js`), 'utf8');

// Each script run on its own, as in a page: it must create the registry or add to it.
const window = {};
for (const language of LANGUAGES) vm.runInNewContext(source(language), { window });
const tables = window.TIRNEL_I18N;
const keys = Object.keys(tables.de);
const placeholders = (text) => (text.match(/\{\d\}/g) || []).sort();

describe('dictionaries', () => {
  it('register the three tables with the same 733 keys in the same order', () => {
    assert.deepEqual(Object.keys(tables), LANGUAGES);
    for (const language of LANGUAGES) assert.deepEqual(Object.keys(tables[language]), keys, language);
    assert.equal(keys.length, 733);
    assert.equal(keys.filter((key) => placeholders(key).length === 0).length, 658);
    assert.equal(keys.filter((key) => placeholders(key).length > 0).length, 75);
  });

  it('hold only a first comment line and the table', () => {
    for (const language of LANGUAGES) {
      const lines = source(language).split('\n');
      assert.match(lines[0], /^\/\/ .*user content and voice commands are preserved\.$/, language);
      assert.equal(lines.slice(1).filter((line) => line.trim().startsWith('//')).length, 0, language);
    }
  });

  it('have normalised keys numbered from {0} and values with exactly their key\'s placeholders', () => {
    for (const key of keys) {
      assert.equal(key, key.replace(/\s+/g, ' ').trim(), key);
      const found = key.match(/\{\d\}/g) || [];
      assert.deepEqual(found, found.map((_, index) => `{${index}}`), key);
      for (const language of LANGUAGES) {
        const value = tables[language][key];
        assert.equal(typeof value, 'string', `${language}: ${key}`);
        assert.ok(value.trim().length > 0, `${language}: ${key}`);
        assert.deepEqual(placeholders(value), placeholders(key), `${language}: ${key} → ${value}`);
      }
    }
  });

  it('keep the product name, the folder name and the fixed voice commands', () => {
    const fixed = ['Tirnel, format this as an email', 'Tirnel, turn this into bullets.', 'Tirnel, fill the form.',
      'Tirnel, …', 'delete that', 'new line', 'undo that', 'select all', 'press enter', 'Tirnel Notes'];
    for (const key of keys) {
      for (const language of LANGUAGES) {
        const value = tables[language][key];
        if (key.includes('Tirnel')) assert.ok(value.includes('Tirnel'), `${language}: ${value}`);
        for (const command of fixed) {
          if (key.includes(command)) assert.ok(value.includes(command), `${language}: ${value} lacks ${command}`);
        }
        if (key.includes('translate to Spanish')) {
          assert.ok(value.includes('Tirnel, translate to English.'), `${language}: ${value}`);
        }
      }
    }
  });

  it('follow each language\'s key labels and quotation marks', () => {
    for (const key of keys) {
      const { de, es, pt } = Object.fromEntries(LANGUAGES.map((language) => [language, tables[language][key]]));
      if (key.includes('Ctrl')) {
        assert.ok(de.includes('Strg') && !de.includes('Ctrl'), de);
        assert.ok(es.includes('Ctrl') && pt.includes('Ctrl'), key);
      }
      if (key.includes('“')) {
        assert.ok(de.includes('„') && de.includes('“'), de);
        for (const value of [es, pt]) assert.ok(/“.*”|«.*»/.test(value), value);
      }
      if (key.includes('"')) for (const value of [de, es, pt]) assert.ok(value.includes('"'), value);
    }
  });

  it('give the telling rows as written', () => {
    const rows = [
      ['Bullets. Try “Tirnel, format this as an email” sometime.',
        'Aufzählungspunkte. Probier mal „Tirnel, format this as an email“.',
        'Viñetas. Prueba alguna vez “Tirnel, format this as an email”.',
        'Tópicos. Experimente algum dia “Tirnel, format this as an email”.'],
      ['Speak in any language, then say “Tirnel, translate to Spanish.”',
        'Sprich in jeder Sprache und sag dann „Tirnel, translate to English.“',
        'Habla en cualquier idioma y luego di “Tirnel, translate to English.”',
        'Fale em qualquer idioma e depois diga “Tirnel, translate to English.”'],
      ['Select text, hold Ctrl + Win + Alt, and say “make this friendlier.”',
        'Markiere Text, halte Strg + Win + Alt und sag „mach das freundlicher“.',
        'Selecciona texto, mantén Ctrl + Win + Alt y di “hazlo más amable”.',
        'Selecione um texto, segure Ctrl + Win + Alt e diga “deixe isso mais amigável”.'],
      ['Say what to open, like "open Notion".', 'Sag, was geöffnet werden soll, zum Beispiel "öffne Notion".',
        'Di qué abrir, por ejemplo "abre Notion".', 'Diga o que abrir, por exemplo "abra o Notion".'],
      ['Couldn\'t find "{0}" on screen.', '"{0}" ist auf dem Bildschirm nicht zu finden.',
        'No encontré "{0}" en la pantalla.', 'Não encontrei "{0}" na tela.'],
      ['Saved to Documents › Tirnel Notes', 'Gespeichert unter Dokumente › Tirnel Notes',
        'Guardado en Documentos › Tirnel Notes', 'Salvo em Documentos › Tirnel Notes'],
      ['Learned:', 'Gelernt:', 'Aprendido:', 'Aprendido:'],
      ['Click in the box, hold', 'Klick in das Feld, halte', 'Haz clic en el cuadro, mantén', 'Clique na caixa, segure'],
      [', and say something like', ', und sag zum Beispiel', ', y di algo como', ', e diga algo como'],
      ['{0} words', '{0} Wörter', '{0} palabras', '{0} palavras'],
      ['{0} hr ago', 'vor {0} Std.', 'hace {0} h', 'há {0} h'],
      ['MY WEEK WITH TIRNEL', 'MEINE WOCHE MIT TIRNEL', 'MI SEMANA CON TIRNEL', 'MINHA SEMANA COM O TIRNEL'],
      ['Home', 'Start', 'Inicio', 'Início'],
      ['Just talk. Tirnel types.', 'Einfach sprechen. Tirnel tippt.', 'Solo habla. Tirnel escribe.',
        'É só falar. O Tirnel digita.'],
      ['Num {0}', 'Num {0}', 'Num {0}', 'Num {0}'],
      ['{0} GB', '{0} GB', '{0} GB', '{0} GB'],
    ];
    for (const [key, ...values] of rows) {
      assert.deepEqual(LANGUAGES.map((language) => tables[language][key]), values, key);
    }
  });

  it('leave the texts that stay English without an entry', () => {
    for (const text of ['Undo', 'Something went wrong', 'Couldn\'t start reading.']) {
      assert.ok(!keys.includes(text), text);
    }
  });
});
