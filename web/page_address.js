// The page's own address and the share link it may hold (#i=...). A link longer than the page ever makes is
// taken out of the address as soon as it is seen, and kept here: while the page's address is long, the
// browser starts each of the page's workers slowly (over a minute each at 1.4 MB), and the page starts
// workers for the link and for every run. Imported before every module that starts a worker.

// A share link longer than this is refused: 8,000 characters is the least that HTTP recommends every
// sender and recipient of a URI support (RFC 9110, section 4.1), so mail and chat programs pass it whole.
export const LINK_LIMIT = 8000;

// The page's address without its fragment and query.
export function page_address() {
  const address = new URL(location.href);
  address.hash = "";
  address.search = "";
  return address.href;
}

// The link's text (after "#i=") that the address holds now, or null; a long one leaves the address.
export function take_link() {
  if (!location.hash.startsWith("#i=")) return null;
  const encoded = location.hash.slice(3);
  if (location.href.length > LINK_LIMIT) history.replaceState(null, "", page_address());
  return encoded;
}

// The link the page was opened with, taken before any worker starts.
export const link_at_start = take_link();
