export interface Snippet {
  id: string;
  /** The word written after "#": lower-case ASCII letters, digits and '-', not starting with '-'. */
  handle: string;
  name: string;
  description: string;
  content: string;
}
