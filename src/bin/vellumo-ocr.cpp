// vellumo-ocr FILE…: searchable PDFs of the files, beside them or in their place.
#include "app/action/ActionProgram.h"
#include "app/action/OCRActionRequestHandler.h"

int main(int argc, char** argv) {
    return vellumo::ActionProgram::run(argc, argv, {"vellumo-ocr", "Recognises the text of PDF files and images, so that they can be searched.", ".searchable.pdf", false, [] {
        return std::make_shared<vellumo::OCRActionRequestHandler>();
    }, "Recognise Text"});
}
