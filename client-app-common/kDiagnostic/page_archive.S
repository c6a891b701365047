/* The page's archive, in a section of its own that the host reads from the library file. The
   section is not loaded into memory and no symbol names it. */
        .section .korvo.page,"",@progbits
        .incbin KORVO_PAGE_ARCHIVE
        .section .note.GNU-stack,"",@progbits
