// The toast library as unit tests see it: every toast shown lands in `toasts`, oldest first.
// Use with: vi.mock("sonner", () => import("<path to>/lib/testing/mock-sonner")), and empty
// `toasts` before each test.

export interface ShownToast {
  kind: "plain" | "success" | "error";
  title: string;
  description?: string;
}

export const toasts: ShownToast[] = [];

const shown =
  (kind: ShownToast["kind"]) =>
  (title: string, options?: { description?: string }): void => {
    toasts.push(options?.description === undefined ? { kind, title } : { kind, title, description: options.description });
  };

export const toast = Object.assign(shown("plain"), { success: shown("success"), error: shown("error") });
