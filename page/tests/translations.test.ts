import { describe, expect, it } from 'vitest'
import { PAGE_ERRORS } from '../src/composables/useInstall'
import { builtInMessages, createTranslator } from '../src/i18n'
import { longKeys, longTexts, shortKeys, shortTexts } from './fixtures/referenceTexts'

const PAGE_ERROR_KEYS = Object.values(PAGE_ERRORS)
const ALL_KEYS = [...shortKeys, ...longKeys, ...PAGE_ERROR_KEYS]
const TITLE = '%{app} Installer'

describe('built-in translation tables', () => {
  it('are exactly the 48 languages', () => {
    expect(Object.keys(builtInMessages).sort()).toEqual(Object.keys(shortTexts).sort())
    expect(Object.keys(builtInMessages)).toHaveLength(48)
  })

  it.each(Object.keys(shortTexts))('%s has every key, and nothing else', (code) => {
    const expected = code === 'ar' ? ALL_KEYS.filter((key) => key !== TITLE) : ALL_KEYS
    const table = builtInMessages[code]
    expect(Object.keys(table).sort()).toEqual([...expected].sort())
    for (const key of expected) expect(table[key].trim(), `${code} / ${key}`).not.toBe('')
  })

  it('match the fixed short texts word for word', () => {
    const differences: string[] = []
    for (const [code, cells] of Object.entries(shortTexts)) {
      cells.forEach((text, index) => {
        const actual = builtInMessages[code][shortKeys[index]]
        if (text !== null && actual !== text) differences.push(`${code} ${shortKeys[index]}: ${actual} != ${text}`)
      })
    }
    expect(differences).toEqual([])
  })

  it('match the fixed long texts word for word', () => {
    const differences: string[] = []
    for (const [code, cells] of Object.entries(longTexts)) {
      cells.forEach((text, index) => {
        const actual = builtInMessages[code][longKeys[index]]
        if (actual !== text) differences.push(`${code} ${longKeys[index]}: ${actual} != ${text}`)
      })
    }
    expect(differences).toEqual([])
  })

  it("give the page's own error texts in English as written and translated everywhere else", () => {
    const untranslated: string[] = []
    for (const key of PAGE_ERROR_KEYS) {
      expect(builtInMessages.en[key]).toBe(key)
      for (const [code, table] of Object.entries(builtInMessages)) {
        if (code !== 'en' && table[key] === key) untranslated.push(`${code} / ${key}`)
      }
    }
    expect(untranslated).toEqual([])
  })

  it('put the product name into every title', () => {
    for (const code of Object.keys(builtInMessages)) {
      const title = createTranslator(code).global.t(TITLE, { app: 'Tessel Demo' })
      expect(title, code).toContain('Tessel Demo')
      expect(title, code).not.toContain('%{')
    }
  })
})
