// vellumo-ocr FILE…: searchable PDFs of the files, beside them or in their place.
#include "app/action/ActionProgram.h"
#include "app/action/OCRActionRequestHandler.h"

#include <malloc.h>

#include <climits>

int main(int argc, char** argv) {
    // Recognition allocates and frees page-sized buffers on every core. Left
    // to glibc each would be mapped and unmapped, and the first write to its
    // fresh pages stops every core of the process for a TLB flush (a tenth of
    // the run); kept in the heap they are reused. The program ends after its
    // files, so nothing needs handing back before.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    return vellumo::ActionProgram::run(argc, argv, {"vellumo-ocr", "Recognises the text of PDF files and images, so that they can be searched.", ".searchable.pdf", false, [] {
        return std::make_shared<vellumo::OCRActionRequestHandler>();
    }, "Recognise Text"});
}
