// A route whose screen another part of the program builds: the element is there, empty, so the
// route and its place in the layout exist before the screen does.
export default function EmptyScreen({ name, path }: { name: string; path: string }) {
  return <section className="screen-empty" data-screen={path} aria-label={name} />;
}
