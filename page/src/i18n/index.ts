import { createI18n, type I18n, type MessageContext, type MessageFunction, type PathValue } from 'vue-i18n'

export type Messages = Record<string, string>

const files = import.meta.glob<Messages>('./locales/*.json', { eager: true, import: 'default' })

/** The built-in tables, by code (file name without extension). */
export const builtInMessages: Record<string, Messages> = Object.fromEntries(
  Object.entries(files).map(([path, messages]) => [path.replace(/^.*\/|\.json$/g, ''), messages]),
)

export const FALLBACK_LANGUAGE = 'en'
const PREFIX_LANGUAGES = ['en', 'fr', 'de', 'it', 'es', 'pt']

/** Maps the web view's language tag to a table code. */
export function chooseLanguage(tag: string | null | undefined): string {
  if (!tag) return FALLBACK_LANGUAGE
  if (tag === 'zh-CN') return 'zh_CN'
  if (tag === 'zh-TW') return 'zh_TW'
  return PREFIX_LANGUAGES.find((prefix) => tag.startsWith(prefix)) ?? tag
}

// Keys are English phrases with dots and spaces, so they are looked up whole,
// never split into a path. Own properties only, and "not found" is undefined:
// on null the library retries with a plain property read, which lets a native
// message such as "constructor" hit the object prototype.
function flatResolver(messages: unknown, key: string): PathValue {
  if (messages && typeof messages === 'object' && Object.prototype.hasOwnProperty.call(messages, key)) {
    return (messages as Record<string, PathValue>)[key]
  }
  return undefined as unknown as PathValue
}

// Texts know one syntax only, the named placeholder %{name}. Everything else is
// literal, so "@", "|" or braces in a slide text never turn into message syntax:
// each text becomes a message function instead of going through the compiler.
const PLACEHOLDER = /%\{(\w+)\}/g

function placeholderMessage(text: string): MessageFunction<string> {
  return (ctx: MessageContext<string>) =>
    text.replace(PLACEHOLDER, (whole, name: string) => {
      const value = ctx.named(name)
      return value === undefined || value === null ? whole : String(value)
    })
}

type CompiledMessages = Record<string, MessageFunction<string>>

function compileTable(table: Messages): CompiledMessages {
  return Object.fromEntries(Object.entries(table).map(([key, text]) => [key, placeholderMessage(text)]))
}

/**
 * The translation table for the reported tag. A missing text falls back by
 * cutting hyphen parts off the code (ko-KR, ko), then to English, then to the key.
 */
export function createTranslator(tag: string | null | undefined): I18n<{}, {}, {}, string, false> {
  const messages: Record<string, CompiledMessages> = {}
  for (const [code, table] of Object.entries(builtInMessages)) messages[code] = compileTable(table)
  return createI18n({
    legacy: false,
    locale: chooseLanguage(tag),
    fallbackLocale: FALLBACK_LANGUAGE,
    messages,
    messageResolver: flatResolver,
    missingWarn: false,
    fallbackWarn: false,
    warnHtmlMessage: false,
  })
}

/** Adds the build's slide texts, language by language, over the built-in tables. */
export function mergeSlideTexts(
  translator: { mergeLocaleMessage(code: string, messages: CompiledMessages): void },
  locale: Record<string, Messages> | undefined,
) {
  for (const [code, texts] of Object.entries(locale ?? {})) translator.mergeLocaleMessage(code, compileTable(texts))
}
