import { cloneElement, type ReactElement, type ReactNode } from "react";

const TAG = /<(\d+)(\/?)>/g;

/**
 * Turns "<0>word</0> text <1/>" into nodes: paired tags wrap their inner text
 * in a copy of the component with that index, self-closing tags insert one.
 */
export function renderRichText(text: string, components: readonly ReactElement[]): ReactNode[] {
  let counter = 0;
  const nextKey = () => `trans-${counter++}`;

  const scan = (source: string): ReactNode[] => {
    const nodes: ReactNode[] = [];
    let position = 0;
    while (position < source.length) {
      TAG.lastIndex = position;
      let match = TAG.exec(source);
      let closing = -1;
      // An opening tag without its closing tag is plain text.
      while (match && match[2] === "") {
        closing = source.indexOf(`</${match[1]}>`, match.index + match[0].length);
        if (closing !== -1) break;
        TAG.lastIndex = match.index + 1;
        match = TAG.exec(source);
      }
      if (!match) break;
      if (match.index > position) nodes.push(source.slice(position, match.index));
      const component = components[Number(match[1])];
      if (match[2] === "/") {
        if (component) nodes.push(cloneElement(component, { key: nextKey() }));
        position = match.index + match[0].length;
        continue;
      }
      const inner = source.slice(match.index + match[0].length, closing);
      if (component) {
        const key = nextKey();
        const children = scan(inner);
        // An empty pair still replaces the component's own children.
        nodes.push(cloneElement(component, { key }, ...(children.length > 0 ? children : [undefined])));
      } else {
        nodes.push(inner);
      }
      position = closing + `</${match[1]}>`.length;
    }
    if (position < source.length) nodes.push(source.slice(position));
    return nodes;
  };

  return scan(text);
}
