/** The small animated mark of a button whose work is running. */
export function Spinner() {
  return <span className="spinner" aria-hidden="true" />;
}
