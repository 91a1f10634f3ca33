export interface TraceUrls {
  download?: string
  install?: string
  success?: string
  error?: string
}

export interface PlatformBlock {
  feedURL?: string
  trace?: TraceUrls
}

/** The product document: who the product is and where its feed and tracking pages live. */
export interface AppInfo {
  app?: string
  brand?: string
  business?: string
  name?: string
  appId?: string
  email?: string
  feedURL?: string
  trace?: TraceUrls
  extraInfo?: unknown
  mac?: PlatformBlock & Record<string, unknown>
  win?: PlatformBlock & Record<string, unknown>
  [key: string]: unknown
}

export interface SlideEntry {
  name: string
  image: string
  fontSize: number
  textColor: string
  width: number
  height: number
  pos: { left: number; top: number; right: number; bottom?: number }
}

/** The look document: window size, theme, slides and their texts. */
export interface AppResource {
  theme?: string
  window: { width: number; height: number }
  carousel: SlideEntry[]
  locale?: Record<string, Record<string, string>>
}

export type ViewState = 'getInfo' | 'download' | 'install' | 'error' | 'success'
