export function ZadodadApp() {
  return (
    <div data-slot="app-root" className="min-h-dvh bg-(--background) text-(--foreground)">
      Zadodad
    </div>
  );
}
