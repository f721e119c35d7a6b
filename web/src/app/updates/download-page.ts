// The download page the core opens when asked, shown without its scheme when
// the core could not open it. Both read the address from one data file.
import downloadPage from "../../../../data/download-page.json";

export const DOWNLOAD_PAGE_ADDRESS = downloadPage.url.replace(/^https:\/\//, "");
