#ifndef QUILLDEX_OUTPUTS_WEB_ASSETS_H_
#define QUILLDEX_OUTPUTS_WEB_ASSETS_H_

/// The web site's style sheet (site.css) and its search (search.js), the same for every
/// area: the search reads s/area.js, then the word and record scripts it needs.
extern const char* const kSiteCss;
extern const char* const kSearchScript;

#endif  // QUILLDEX_OUTPUTS_WEB_ASSETS_H_
