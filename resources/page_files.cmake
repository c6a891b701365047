# The page's files, in the order they are stored in its archive.
set(KORVO_PAGE_FILES
  index.html
  app.js
  style.css
  logo.svg
  icons.svg
  empty.svg
)
