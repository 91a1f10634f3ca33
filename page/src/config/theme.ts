import type { AppResource } from './types'

// Each sheet is emitted as its own hashed file; only the chosen one is linked.
const sheets = import.meta.glob<string>('../styles/themes/*.css', {
  query: '?url',
  import: 'default',
  eager: true,
})

export const THEMES = ['blue', 'green', 'orange', 'cyan'] as const
export const DEFAULT_THEME = 'blue'

export function chooseTheme(appResource: Pick<AppResource, 'theme'>): string {
  return appResource.theme || DEFAULT_THEME
}

/** The colour sheet a theme uses: its own, or the default one for a name outside the four. */
export function themeSheet(theme: string): string {
  return (THEMES as readonly string[]).includes(theme) ? theme : DEFAULT_THEME
}

export function themeSheetUrl(theme: string): string {
  return sheets[`../styles/themes/${themeSheet(theme)}.css`]
}

/** Folder of the result pictures; it follows the name even when the colours fell back. */
export function themeImage(theme: string, picture: 'succeed' | 'error'): string {
  return `/${theme}/${picture}.png`
}
