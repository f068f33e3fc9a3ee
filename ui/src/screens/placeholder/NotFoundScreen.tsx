import { Link, useLocation } from 'react-router-dom';

// A path no screen has: said so, inside the layout, with the way back.
export default function NotFoundScreen() {
  const { pathname } = useLocation();
  return (
    <section className="screen-not-found" data-screen="not-found">
      <header className="screen-header">
        <h1 className="screen-title">Page not found</h1>
        <p className="screen-subtitle">
          Nothing lives at <code>{pathname}</code>.
        </p>
      </header>
      <Link to="/" className="btn btn-primary">
        Back to the Dashboard
      </Link>
    </section>
  );
}
