import { cn } from "../lib/utils";

/** The application's mark: a prompt in a rounded square. */
export function AppLogo({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 48 48" className={cn("size-12 shrink-0", className)} aria-hidden="true">
      <rect x="2" y="2" width="44" height="44" rx="11" className="fill-primary" />
      <path d="M13 17l8 7-8 7" fill="none" strokeWidth="3.2" strokeLinecap="round" strokeLinejoin="round" className="stroke-primary-foreground" />
      <path d="M24 32h11" fill="none" strokeWidth="3.2" strokeLinecap="round" className="stroke-primary-foreground" />
    </svg>
  );
}
