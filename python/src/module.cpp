// The velmora Python module: the library driven through its COM interface,
// with the GIL released while it reads, waits or decodes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <mutex>

#include "ocr_fixes.h"
#include "ocr_reader.h"
#include "recording.h"
#include "subtitle_reader.h"

namespace py = pybind11;
using velmora::python::Recording;
using velmora::python::ResultError;
using velmora::python::Subtitle;
using velmora::python::SubtitleReader;

namespace {

// A subtitle as Python sees it: the tracker's copy of the visible part, and
// the same pixels in RGBA order, made once, that .rgba arrays share.
struct PySubtitle {
  // Moved out of the reader when __next__ hands it over. The properties, the OCR and the pixel
  // conversion all work on this copy, so a subtitle stays usable after its recording is closed.
  Subtitle subtitle;
  // Empty until .rgba is first read. After that NumPy arrays point straight into this buffer, so
  // it must not be resized or replaced while the object lives.
  std::vector<uint8_t> rgba;
};

// One reader per tesseract language, used by one thread at a time.
std::mutex ocrLock;
// Keyed by the tesseract language name. Readers are created on first use and kept for later calls,
// until the exit handler clears the map.
std::map<std::string, std::unique_ptr<velmora::cli::OcrReader>> ocrReaders;

// The language comes from the argument, else from the subtitle's own language as TesseractLanguage
// maps it, else it is "eng"; an empty argument counts as none. A failed read raises the reader's
// message as a RuntimeError.
std::string ReadText(const PySubtitle& s, const std::optional<std::string>& lang) {
  std::string language = lang.value_or("");
  if (language.empty()) language = velmora::cli::TesseractLanguage(s.subtitle.language);
  if (language.empty()) language = "eng";
  std::string error;
  velmora::cli::OcrText text;
  bool read = false;
  {
    // The GIL goes first and the lock comes second, so a thread queueing for ocrLock does not hold
    // up the interpreter. Leaving the block undoes this in reverse: the lock is given up before
    // the GIL is taken back, and the two can never wait for each other.
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> hold(ocrLock);
    // For a new language operator[] inserts a null pointer, and the reference lets the next line
    // store the reader in that same slot.
    auto& reader = ocrReaders[language];
    if (reader == nullptr) reader = velmora::cli::MakeOcrReader(language, error);
    if (reader != nullptr) read = reader->Read(s.subtitle.shown.image, text, error);
    // Takes the null slot out again when no reader could be made, so a later call starts afresh
    // for that language.
    if (reader == nullptr) ocrReaders.erase(language);
  }
  // Thrown outside the block, with the GIL held again and ocrLock free for other threads.
  if (!read) throw std::runtime_error(error);
  std::string joined;
  // Corrected as the tool corrects it, so that both give the same text.
  for (const auto& line : text.lines) {
    // The separator depends on the text so far, not on the line number: "a", "", "b" gives
    // "a\n\nb", while an empty first line adds nothing.
    if (!joined.empty()) joined += '\n';
    joined += velmora::cli::CorrectedLine(line.text, language, {});
  }
  return joined;
}

// Between the library's waits while the GIL is released: a pending signal
// (Ctrl+C) ends the wait with its exception.
void CheckSignals() {
  // The Recording constructor calls this with the GIL released, but checking signals and building
  // error_already_set both need it. The exception then unwinds through the constructor, so no
  // Recording is made.
  py::gil_scoped_acquire acquire;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// Takes the Python object rather than a C++ reference, because the array needs that object as its
// base to keep the pixels alive.
py::array_t<uint8_t> RgbaOf(py::object self) {
  PySubtitle& s = self.cast<PySubtitle&>();
  const auto& image = s.subtitle.shown.image;
  // An empty buffer doubles as the "not converted yet" mark, so later reads of .rgba reuse the
  // first result. The GIL is held throughout, which keeps two threads from filling it together.
  if (s.rgba.empty() && !image.bgra.empty()) {
    s.rgba.resize(image.bgra.size());
    // Swaps the first and third byte of each pixel: 10, 20, 30, 255 becomes 30, 20, 10, 255. The
    // bound i + 3 admits whole pixels only, so 8 bytes are handled at i = 0 and i = 4.
    for (size_t i = 0; i + 3 < image.bgra.size(); i += 4) {
      s.rgba[i] = image.bgra[i + 2];
      s.rgba[i + 1] = image.bgra[i + 1];
      s.rgba[i + 2] = image.bgra[i];
      s.rgba[i + 3] = image.bgra[i + 3];
    }
  }
  // Shape is rows, columns, channels, and the strides assume rows without padding: a width of 720
  // gives steps of 2880, 4 and 1 bytes.
  const py::ssize_t h = image.height, w = image.width;
  // The array keeps the subtitle alive and shares its pixels, read-only.
  py::array_t<uint8_t> array({h, w, py::ssize_t{4}}, {w * 4, py::ssize_t{4}, py::ssize_t{1}},
                             s.rgba.data(), self);
  // Every array of this subtitle shares one buffer, so a write through one would show in all the
  // others.
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

}  // namespace

PYBIND11_MODULE(_velmora, m) {
  m.doc() = "VelmoraLib through its COM interface (see the velmora package)";

  // Errors reach Python as the class named after the library's result.
  py::register_exception_translator([](std::exception_ptr p) {
    // Rethrowing is how the type is found out. An exception other than ResultError leaves the
    // lambda, and pybind11 passes it on to the next translator.
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ResultError& e) {
      // from_result gives back an exception instance. The result code keeps its sign on the way,
      // so E_FAIL (0x80004005) arrives as -2147467259.
      py::object error = py::module_::import("velmora._errors")
                             .attr("from_result")(static_cast<int64_t>(e.result()), e.what());
      // The instance's own type is set along with it, so Python code can catch the specific class.
      // PyErr_SetObject takes its own references.
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    }
  });

  // Tesseract's caches go at exit; the readers must go before them.
  py::module_::import("atexit").attr("register")(py::cpp_function([] {
    // Waits for a ReadText still running in another thread. That is possible with the GIL held
    // here, because ReadText frees ocrLock before it asks for the GIL.
    std::lock_guard<std::mutex> hold(ocrLock);
    ocrReaders.clear();
  }));

  m.def("ocr_available", &velmora::cli::OcrAvailable,
        "Whether this build reads subtitle text by OCR (tesseract)");

  py::class_<Recording, std::shared_ptr<Recording>>(m, "Recording")
      .def(py::init([](const std::string& source, double wait) {
             // Opening may last the whole wait, and other Python threads run meanwhile.
             // CheckSignals takes the GIL back briefly between the library's waits.
             py::gil_scoped_release release;
             return std::make_shared<Recording>(source, wait, CheckSignals);
           }),
           py::arg("source"), py::arg("wait"))
      .def_property_readonly("source", &Recording::source)
      .def_property_readonly("live", &Recording::live)
      .def_property_readonly("complete", &Recording::complete)
      .def_property_readonly("closed", &Recording::closed)
      .def("catalogue_json", &Recording::CatalogueJson)
      .def("close", &Recording::Close, py::call_guard<py::gil_scoped_release>());

  py::class_<SubtitleReader>(m, "SubtitleIterator")
      .def(py::init([](std::shared_ptr<Recording> recording, std::optional<uint32_t> pid,
                       std::optional<std::string> lang) {
             // The constructor takes the recording's read lock, which another iterator may hold
             // during a library wait; queueing for it with the GIL held would freeze the
             // interpreter.
             py::gil_scoped_release release;
             return std::make_unique<SubtitleReader>(std::move(recording), pid, lang);
           }),
           py::arg("recording"), py::arg("pid") = py::none(), py::arg("lang") = py::none(),
           py::keep_alive<1, 2>())
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", [](SubtitleReader& reader) {
        // Each round has three outcomes: a subtitle is returned, the end raises StopIteration, and
        // a quiet live source leads to a signal check and another round.
        for (;;) {
          std::optional<Subtitle> next;
          bool waiting = false;
          {
            // Scoped to the read alone, because building the result, raising and checking signals
            // below need the GIL.
            py::gil_scoped_release release;
            next = reader.Next(&waiting);
          }
          if (next) return PySubtitle{std::move(*next), {}};
          if (!waiting) throw py::stop_iteration();
          // A live source is quiet: Ctrl+C and other signals reach Python now.
          if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
      });

  py::class_<PySubtitle>(m, "Subtitle")
      .def_property_readonly("pid", [](const PySubtitle& s) { return s.subtitle.pid; })
      .def_property_readonly("language", [](const PySubtitle& s) { return s.subtitle.language; })
      .def_property_readonly("entry", [](const PySubtitle& s) { return s.subtitle.entry; })
      .def_property_readonly("composition_page_id",
                             [](const PySubtitle& s) { return s.subtitle.compositionPageId; })
      .def_property_readonly("ancillary_page_id",
                             [](const PySubtitle& s) { return s.subtitle.ancillaryPageId; })
      .def_property_readonly("start_ms",
                             [](const PySubtitle& s) { return s.subtitle.shown.startMs; })
      .def_property_readonly("end_ms", [](const PySubtitle& s) { return s.subtitle.shown.endMs; })
      .def_property_readonly(
          "duration_ms",
          [](const PySubtitle& s) { return s.subtitle.shown.endMs - s.subtitle.shown.startMs; })
      .def_property_readonly("pts", [](const PySubtitle& s) { return s.subtitle.shown.pts; })
      .def_property_readonly("page_time_out_s",
                             [](const PySubtitle& s) { return s.subtitle.shown.pageTimeout; })
      .def_property_readonly("result_flags",
                             [](const PySubtitle& s) { return s.subtitle.shown.flags; })
      .def_property_readonly("end_reason",
                             [](const PySubtitle& s) { return s.subtitle.shown.endReason; })
      .def_property_readonly("x", [](const PySubtitle& s) { return s.subtitle.shown.image.x; })
      .def_property_readonly("y", [](const PySubtitle& s) { return s.subtitle.shown.image.y; })
      .def_property_readonly("width",
                             [](const PySubtitle& s) { return s.subtitle.shown.image.width; })
      .def_property_readonly("height",
                             [](const PySubtitle& s) { return s.subtitle.shown.image.height; })
      .def_property_readonly("canvas_width",
                             [](const PySubtitle& s) { return s.subtitle.shown.image.canvasWidth; })
      .def_property_readonly(
          "canvas_height", [](const PySubtitle& s) { return s.subtitle.shown.image.canvasHeight; })
      .def_property_readonly("rgba", &RgbaOf)
      .def("text", &ReadText, py::arg("lang") = py::none())
      .def("__repr__", [](const PySubtitle& s) {
        // Gives for example "<velmora.Subtitle pid 102 1000..3500 ms 720x576>", with the times as
        // start and end.
        const auto& shown = s.subtitle.shown;
        return "<velmora.Subtitle pid " + std::to_string(s.subtitle.pid) + " " +
               std::to_string(shown.startMs) + ".." + std::to_string(shown.endMs) + " ms " +
               std::to_string(shown.image.width) + "x" + std::to_string(shown.image.height) + ">";
      });
}
