// The download page the core opens when asked, shown without its scheme when
// the core could not open it.
export const DOWNLOAD_PAGE_ADDRESS = "catalogue.zadodad.app/quendal/download";
