'use strict';
// Placeholder entry; the archive follows.
