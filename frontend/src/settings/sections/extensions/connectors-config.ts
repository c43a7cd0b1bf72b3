// The MCP servers the claude agent is set up with, read from its own files: "~/.claude.json" for
// the user and ".mcp.json" in the current folder for the project. Nothing here writes them.
import type { FsReadFileResult } from "../../../lib/native";

export type ConnectorSource = "global" | "project";
export type FileStatus = "ok" | "missing" | "unreadable";

export interface Connector {
  name: string;
  source: ConnectorSource;
  /** "stdio" for a command, else the entry's `type` or "http". */
  transport: string;
  /** The URL as written, or the command and its string arguments. */
  detail: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isFilled = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

/** The connectors of one file's text, sorted by name; null when the text is not a JSON object. */
export function parseConnectors(text: string, source: ConnectorSource): Connector[] | null {
  let top: unknown;
  try {
    top = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(top)) return null;
  const servers = top.mcpServers;
  if (!isObject(servers)) return [];
  const out: Connector[] = [];
  for (const [name, entry] of Object.entries(servers)) {
    if (!isObject(entry)) continue;
    if (isFilled(entry.url)) {
      out.push({ name, source, transport: typeof entry.type === "string" ? entry.type : "http", detail: entry.url });
    } else if (isFilled(entry.command)) {
      const args = Array.isArray(entry.args) ? entry.args.filter((a): a is string => typeof a === "string") : [];
      out.push({ name, source, transport: "stdio", detail: [entry.command, ...args].join(" ") });
    }
  }
  return out.sort((a, b) => a.name.localeCompare(b.name));
}

export interface ConnectorsReader {
  homeDir(): Promise<string>;
  currentDir(): Promise<string>;
  readFile(path: string): Promise<FsReadFileResult>;
}

export interface ConnectorsLoad {
  connectors: Connector[];
  globalStatus: FileStatus;
  projectStatus: FileStatus;
  projectCwd: string | null;
}

const settled = async (p: Promise<string>): Promise<string | null> => {
  try {
    return await p;
  } catch {
    return null;
  }
};

async function readConfig(reader: ConnectorsReader, dir: string, file: string, source: ConnectorSource) {
  const path = `${dir.replace(/\/$/, "")}/${file}`;
  let reply: FsReadFileResult;
  try {
    reply = await reader.readFile(path);
  } catch (error) {
    const text = String(error).toLowerCase();
    const status: FileStatus = text.includes("os error 2") || text.includes("not found") ? "missing" : "unreadable";
    return { status, connectors: [] };
  }
  if (reply.kind !== "text") return { status: "unreadable" as FileStatus, connectors: [] };
  const connectors = parseConnectors(reply.content, source);
  return connectors ? { status: "ok" as FileStatus, connectors } : { status: "unreadable" as FileStatus, connectors: [] };
}

/** Reads both files; a file that fails is only reported in its status. */
export async function loadConnectors(reader: ConnectorsReader): Promise<ConnectorsLoad> {
  const [home, cwd] = await Promise.all([settled(reader.homeDir()), settled(reader.currentDir())]);
  let globalStatus: FileStatus = "unreadable";
  let projectStatus: FileStatus = "missing";
  const connectors: Connector[] = [];
  if (home) {
    const read = await readConfig(reader, home, ".claude.json", "global");
    globalStatus = read.status;
    connectors.push(...read.connectors);
  }
  if (cwd) {
    const read = await readConfig(reader, cwd, ".mcp.json", "project");
    projectStatus = read.status;
    connectors.push(...read.connectors);
  }
  return { connectors, globalStatus, projectStatus, projectCwd: cwd || null };
}

/** The connectors a filter and a search keep. */
export function filterConnectors(connectors: readonly Connector[], source: "all" | ConnectorSource, search: string): Connector[] {
  const query = search.trim().toLowerCase();
  return connectors.filter(
    (c) =>
      (source === "all" || c.source === source) &&
      (query === "" || c.name.toLowerCase().includes(query) || c.detail.toLowerCase().includes(query)),
  );
}
