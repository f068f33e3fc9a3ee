import type { ReactNode } from 'react';

export default function Card({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="card settings-card" data-card={title}>
      <h2 className="settings-card-title">{title}</h2>
      {children}
    </section>
  );
}
