// The file operations theme files need, apart from theme-files.ts so that the native
// implementation (native-theme-files.ts) and the files module do not import each other.

export type FileReadResult =
  | { kind: "text"; content: string; size: number }
  | { kind: "binary"; size: number }
  | { kind: "toolarge"; size: number; limit: number };

/** The file operations theme files need; the app uses the native commands (native-theme-files.ts). */
export interface ThemeFileSystem {
  appConfigDir(): Promise<string>;
  join(segments: string[]): Promise<string>;
  /** Rejects when nothing is at the path. */
  stat(path: string): Promise<unknown>;
  createDir(path: string): Promise<void>;
  writeFile(path: string, content: string, source: string): Promise<void>;
  readFile(path: string): Promise<FileReadResult>;
  /** Moves the file to the trash. */
  remove(path: string): Promise<void>;
}
