// vellumo-pdfa FILE…: PDF/A versions of the files, beside them or in their place.
#include "app/action/ActionProgram.h"
#include "app/action/PDFAActionRequestHandler.h"

int main(int argc, char** argv) {
    return vellumo::ActionProgram::run(argc, argv, {"vellumo-pdfa", "Converts PDF files and images to PDF/A for archiving.", ".pdfa.pdf", false, [] {
        return std::make_shared<vellumo::PDFAActionRequestHandler>();
    }, "Convert to PDF/A"});
}
