import { baseName, shortList } from "./files";

/** At most four file names, then "and N more" in the caller's words. */
export function FileList({ paths, moreText }: { paths: readonly string[]; moreText: (count: number) => string }) {
  const { names, more } = shortList(paths);
  return (
    <ul data-slot="transfer-file-list" className="list-inside list-disc text-sm text-muted-foreground">
      {names.map((name, index) => (
        <li key={`${index}:${name}`} className="truncate" title={paths[index]}>
          {name}
        </li>
      ))}
      {more > 0 ? <li className="list-none">{moreText(more)}</li> : null}
    </ul>
  );
}

export { baseName };
