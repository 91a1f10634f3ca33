import { describe, expect, it } from 'vitest'
import { chooseLanguage, createTranslator, mergeSlideTexts } from '../src/i18n'

describe('language choice', () => {
  it.each([
    [undefined, 'en'],
    ['', 'en'],
    ['en-GB', 'en'],
    ['zh-CN', 'zh_CN'],
    ['zh-TW', 'zh_TW'],
    ['fr-CA', 'fr'],
    ['es-419', 'es'],
    ['pt-PT', 'pt'],
    ['pt-BR', 'pt'],
    ['de-AT', 'de'],
    ['ja', 'ja'],
    ['ko-KR', 'ko-KR'],
    ['zh-HK', 'zh-HK'],
    ['zh-Hans-CN', 'zh-Hans-CN'],
    ['uk', 'uk'],
    ['EN-us', 'EN-us'],
  ])('tag %j gives code %j', (tag, code) => {
    expect(chooseLanguage(tag)).toBe(code)
  })
})

describe('text lookup with fallback', () => {
  const slides = {
    en: { slideItem00: 'All your tools' },
    ko: { slideItem01: '빠른 다운로드' },
    xx: { slideItem00: 'xx slide' },
  }

  function textsFor(tag: string) {
    const i18n = createTranslator(tag)
    mergeSlideTexts(i18n.global, slides)
    const t = i18n.global.t
    return {
      retry: t('Retry'),
      getting: t('Getting installation information'),
      slide0: t('slideItem00'),
      slide1: t('slideItem01'),
      title: t('%{app} Installer', { app: 'Tessel Demo' }),
    }
  }

  it.each([
    ['fr-CA', 'Réessayer', "Récupérer les informations sur l'installation"],
    ['es-419', 'Reintentar', 'Obteniendo información de instalación'],
    ['pt-BR', 'Tentar novamente', 'Obtendo informações de instalação'],
    ['ko-KR', '다시 해 보다', '설치 정보를 가져오는 중'],
    ['zh-CN', '重试', '获取安装信息'],
    ['zh-Hans-CN', 'Retry', 'Retrieving installation info'],
    ['zh-HK', 'Retry', 'Retrieving installation info'],
    ['uk', 'Retry', 'Retrieving installation info'],
  ])('%s reads %j', (tag, retry, getting) => {
    const texts = textsFor(tag)
    expect(texts.retry).toBe(retry)
    expect(texts.getting).toBe(getting)
  })

  it('reads the table "pt" for every Portuguese tag, never "br"', () => {
    for (const tag of ['pt', 'pt-PT', 'pt-BR']) {
      expect(createTranslator(tag).global.locale.value).toBe('pt')
    }
  })

  it('falls back per key: the region table, then the language table, then English', () => {
    const texts = textsFor('ko-KR')
    expect(texts.slide1).toBe('빠른 다운로드')
    expect(texts.slide0).toBe('All your tools')
  })

  it('adds a language from the slide texts, chosen by its code or code-plus-region only', () => {
    expect(textsFor('xx').slide0).toBe('xx slide')
    expect(textsFor('xx-YY')).toMatchObject({ slide0: 'xx slide', retry: 'Retry' })
    expect(textsFor('xxx').slide0).toBe('All your tools')
  })

  it('fills in the placeholder, and the Arabic title falls back to English', () => {
    expect(textsFor('de').title).toBe('Tessel Demo - Installateur')
    expect(textsFor('ar').title).toBe('Tessel Demo Installer')
    expect(textsFor('ar').retry).toBe('إعادة المحاولة')
  })

  it('replaces a built-in text when the slide texts use the same key', () => {
    const i18n = createTranslator('de')
    mergeSlideTexts(i18n.global, { de: { Retry: 'Nochmal' } })
    expect(i18n.global.t('Retry')).toBe('Nochmal')
    expect(i18n.global.t('OK')).toBe('OK')
  })

  it.each([
    'failed to download: {"code": 404} @ https://example.com/a|b?x=%{y}',
    'constructor',
    '__proto__',
    'toString',
    'a.b.c',
  ])('shows a text that is no key verbatim: %j', (message) => {
    expect(createTranslator('fr').global.t(message)).toBe(message)
  })
})

describe('message syntax', () => {
  it('knows only %{name}; braces, "@" and "|" stay literal', () => {
    const i18n = createTranslator('en')
    mergeSlideTexts(i18n.global, { en: { odd: 'mail support@example.com | {x} %{app}! %{missing}' } })
    expect(i18n.global.t('odd', { app: 'Tessel Demo' })).toBe('mail support@example.com | {x} Tessel Demo! %{missing}')
  })
})
