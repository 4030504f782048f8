/* A host written in C99: it reaches the object through the C view of the
   public header (tables of function pointers), reads the catalogue, asks
   IVelmora2 for the program start, selects a subtitling entry and pulls the
   sample's subtitles; then IVelmora4 reads the teletext capture's cues and
   IVelmora5 takes a reconnect limit; IVelmora6 hands the sample's subtitles
   over as palette indices. Exit status 0 when
   everything agrees with what the sample holds (samples/README.md); a line on standard error
   otherwise. */
#include <stdio.h>
#include <string.h>

#include "velmora/velmora.h"

/* Runs one linear scenario on a single library object: create it through the factory, walk the
   sample, then query each later interface in its own block and release it there. Check counts a
   failed expectation in failures and lets the run go on, while a missing interface pointer ends
   main or skips its block. The blocks share the object's state, so their order matters: the packet
   counters are read after the first retrieval loop and before another source is opened. The final
   Release can return 0 only if each block gave its reference back. */
static int failures = 0;
/* samples/subtitles-eng-deu.ts: 1362 packets of 188 bytes. */
#define SAMPLE_SIZE 256056u

/* Copies one char to one unit, without decoding. The loop stops at capacity - 1 so that the
   terminator has room, which cuts a longer path short without notice. capacity counts elements,
   not bytes, and must be at least 1, because a terminator is written even for an empty string. */
static void WidePath(const char* ascii, VelmoraWChar* wide, size_t capacity) {
  size_t i;
  for (i = 0; ascii[i] != 0 && i + 1 < capacity; ++i) {
    /* Going through unsigned char keeps a byte of 0x80 or more from being sign-extended where char
       is signed. */
    wide[i] = (VelmoraWChar)(unsigned char)ascii[i]; /* the paths are ASCII */
  }
  wide[i] = 0;
}

/* Does not stop the run, so a caller that goes on to use the tested value must guard it again, as
   main does with the interface pointers. */
static void Check(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "c_host: FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  /* The interface pointers start as NULL so that a call that fails without writing its output is
     still caught before the pointer is used. */
  IClassFactory* factory = NULL;
  IVelmora* first = NULL;
  IVelmora2* object = NULL;
  VelmoraWChar path[1024];
  const char* sample = VELMORA_SAMPLE;
  uint32_t programs = 0, streams = 0, shown = 0;
  int64_t startPts = 0, startMs = 0;
  HRESULT result;

  WidePath(sample, path, sizeof path / sizeof path[0]);

  result = DllGetClassObject(&CLSID_Velmora, &IID_IClassFactory, (void**)&factory);
  Check(result == S_OK && factory != NULL, "DllGetClassObject gives the class factory");
  if (factory == NULL) return 1;
  result = factory->lpVtbl->CreateInstance(factory, NULL, &IID_IVelmora, (void**)&first);
  factory->lpVtbl->Release(factory);
  Check(result == S_OK && first != NULL, "CreateInstance gives IVelmora");
  if (first == NULL) return 1;
  result = first->lpVtbl->QueryInterface(first, &IID_IVelmora2, (void**)&object);
  Check(result == S_OK && object != NULL, "QueryInterface gives IVelmora2");
  /* QueryInterface took a reference of its own for object, so dropping first leaves exactly one.
     If the query failed, this Release drops the last reference and the return below leaks nothing. */
  first->lpVtbl->Release(first);
  if (object == NULL) return 1;

  Check(object->lpVtbl->OpenFile(object, path) == S_OK, "OpenFile opens the sample");
  Check(object->lpVtbl->Analyze(object) == S_OK, "Analyze completes");
  Check(object->lpVtbl->GetProgramCount(object, &programs) == S_OK && programs == 1, "one program");
  Check(object->lpVtbl->GetStreamCount(object, 0, &streams) == S_OK && streams == 4,
        "four streams");
  {
    VelmoraSubtitlingInfo entry;
    memset(&entry, 0, sizeof entry);
    /* Indexes count from 0: program 0, stream 3, entry 0. Only three bytes of the language are
       compared, so what follows the code in the field does not matter. */
    Check(object->lpVtbl->GetSubtitlingEntry(object, 0, 3, 0, &entry) == S_OK &&
              memcmp(entry.language, "deu", 3) == 0 && entry.compositionPageId == 2,
          "the fourth stream is German on page 2");
  }
  /* The sample's video starts 300 ms after its first PCR, at PTS 10.3 s. */
  Check(object->lpVtbl->GetProgramStart(object, 0, &startPts, &startMs) == S_OK &&
            startPts == 927000 && startMs == 300,
        "GetProgramStart gives the start ffprobe shows");
  Check(object->lpVtbl->SelectSubtitleEntry(object, 260, 0, 7, 0, 0, 0, 1) == S_OK,
        "SelectSubtitleEntry selects the German entry");
  /* Only the entry index differs from the accepted call. The refusal must leave the earlier
     selection in force, since the loop below still expects its four subtitles. */
  Check(object->lpVtbl->SelectSubtitleEntry(object, 260, 1, 7, 0, 0, 0, 1) == E_INVALIDARG,
        "an entry beyond the list is refused");
  for (;;) {
    /* A PID has 13 bits, so this value can't be a real one. E_FAIL with the marker still in place
       means the end of the source; E_FAIL with a PID written does not end the loop. */
    uint32_t pid = 0xFFFFFFFFu;
    int64_t ms = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = NULL;
    int32_t width = 0, height = 0, progress = 0;
    result = object->lpVtbl->GetNextSubtitle(object, &pid, 0, 0, &ms, &pts, &clock, &timeout,
                                             &canvas, &width, &height, &progress);
    if (result == E_VELMORA_TIMEOUT) continue;
    if (result == E_FAIL && pid == 0xFFFFFFFFu) break;
    /* A result that is not negative is read as a set of bits, hence the mask. Errors must be ruled
       out first, because an error code can have the same bit set. */
    if (result < 0 || (result & VELMORA_END_OF_DISPLAY_SET) == 0) continue;
    {
      VelmoraRect area;
      /* A display set with an empty area is passed over, so that it does not advance shown and
         shift the times expected of later subtitles. */
      if (object->lpVtbl->GetVisibleArea(object, 260, &area) == S_OK && area.right > area.left &&
          area.bottom > area.top) {
        /* "HALLO n" from 1.5 s every 3 s on the library's time line. */
        Check(pid == 260 && ms == 1500 + 3000 * (int64_t)shown, "a German subtitle on time");
        /* Advanced after the check, so shown serves there as an index from 0: the four subtitles
           are expected at 1500, 4500, 7500 and 10500 ms. */
        ++shown;
      }
    }
  }
  /* The checks in the loop say nothing about a subtitle that never came; this count does. */
  Check(shown == 4, "four German subtitles");
  {
    /* IVelmora3 through its own table: the counters of what retrieval met. */
    IVelmora3* third = NULL;
    uint32_t pids = 0, k;
    uint64_t packets = 0;
    VelmoraPidCounters counters;
    result = object->lpVtbl->QueryInterface(object, &IID_IVelmora3, (void**)&third);
    Check(result == S_OK && third != NULL, "QueryInterface gives IVelmora3");
    if (third != NULL) {
      Check(third->lpVtbl->GetPidCount(third, &pids) == S_OK && pids > 0, "PIDs were counted");
      for (k = 0; k < pids; ++k) {
        /* A failing call is not reported here, but its packets are then missing from the sum
           tested below. */
        if (third->lpVtbl->GetPidCounters(third, k, &counters) == S_OK) {
          packets += counters.packets;
          Check(counters.continuityErrors == 0, "no continuity error in the sample");
        }
      }
      /* The sum runs over all PIDs, not just the selected one: 1362 packets * 188 = 256056 bytes,
         the size of the file. */
      Check(packets * 188 == SAMPLE_SIZE, "every packet of the sample counted");
      third->lpVtbl->Release(third);
    }
  }
  {
    /* IVelmora4: the teletext capture's subtitle page 801 and its cues, taken
       as GetNextSubtitle announces them. */
    IVelmora4* fourth = NULL;
    VelmoraTeletextPage page;
    /* Static storage keeps the structure out of main's stack frame. One instance serves all cues,
       so each is checked before the next is fetched. */
    static VelmoraTeletextCue cue; /* 3760 bytes */
    uint32_t count = 0, cues = 0, pid = 0;
    int64_t ms = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = NULL;
    int32_t width = 0, height = 0, progress = 0;
    VelmoraWChar teletextPath[1024];
    WidePath(VELMORA_TELETEXT_SAMPLE, teletextPath, sizeof teletextPath / sizeof teletextPath[0]);
    result = object->lpVtbl->QueryInterface(object, &IID_IVelmora4, (void**)&fourth);
    Check(result == S_OK && fourth != NULL, "QueryInterface gives IVelmora4");
    if (fourth != NULL) {
      /* The object that has just read the sample gets a second source here, without a new
         instance, and has to analyse it afresh. */
      Check(fourth->lpVtbl->OpenFile(fourth, teletextPath) == S_OK, "OpenFile opens the capture");
      Check(fourth->lpVtbl->Analyze(fourth) == S_OK, "Analyze completes on the capture");
      Check(fourth->lpVtbl->GetTeletextPageCount(fourth, &count) == S_OK && count == 1,
            "one teletext subtitle page");
      memset(&page, 0, sizeof page);
      /* The page number carries its decimal digits as hex digits: page 801 is 0x801. Four bytes of
         the language are compared, so the terminator after "eng" must be there as well. */
      Check(fourth->lpVtbl->GetTeletextPage(fourth, 0, &page) == S_OK && page.pid == 0x163 &&
                page.page == 0x801 && memcmp(page.language, "eng", 4) == 0 &&
                (page.origin & VELMORA_TELETEXT_FOUND) != 0,
            "page 801 of PID 0x163 in English, found in the data");
      Check(fourth->lpVtbl->SelectTeletextPage(fourth, 0x163, 0x801) == S_OK, "page 801 selected");
      for (;;) {
        result = fourth->lpVtbl->GetNextSubtitle(fourth, &pid, 0, 0, &ms, &pts, &clock, &timeout,
                                                 &canvas, &width, &height, &progress);
        /* Any error ends this loop, with no retry; the cue count after it shows whether it ended
           too soon. */
        if (result < 0) break;
        if (result != VELMORA_TELETEXT_CUE) continue;
        /* One announcement may stand for several cues, so they are drained until the call answers
           something other than S_OK. */
        while (fourth->lpVtbl->GetTeletextCue(fourth, &cue) == S_OK) {
          Check(cue.pid == 0x163 && cue.page == 0x801 && cue.endMs > cue.startMs &&
                    cue.spanCount > 0 && cue.textLength > 0,
                "a cue of page 801 with text");
          ++cues;
        }
      }
      Check(cues == 5, "the capture's five cues");
      fourth->lpVtbl->Release(fourth);
    }
  }
  {
    /* IVelmora5: the same object and vtable; the reconnect limit is taken
       before a source and with an HTTP source set (not started). */
    IVelmora5* fifth = NULL;
    result = object->lpVtbl->QueryInterface(object, &IID_IVelmora5, (void**)&fifth);
    Check(result == S_OK && fifth != NULL, "QueryInterface gives IVelmora5");
    if (fifth != NULL) {
      /* The two pointers have unrelated types in C, so both the objects and their tables are
         compared as plain addresses. */
      Check((void*)fifth == (void*)object &&
                (const void*)fifth->lpVtbl == (const void*)object->lpVtbl,
            "IVelmora5 is the object's one vtable");
      Check(fifth->lpVtbl->SetReconnectLimit(fifth, 0) == S_OK, "SetReconnectLimit 0 (never)");
      Check(fifth->lpVtbl->SetHttpSource(fifth, "127.0.0.1", "9", "", "/live.ts", "") == S_OK,
            "an HTTP source set through IVelmora5");
      Check(fifth->lpVtbl->SetReconnectLimit(fifth, 5000) == S_OK,
            "SetReconnectLimit with an HTTP source set");
      /* No Analyze has run since this source was set, and Stop must still answer S_OK. */
      Check(fifth->lpVtbl->Stop(fifth) == S_OK, "Stop through IVelmora5");
      fifth->lpVtbl->Release(fifth);
    }
  }
  {
    /* IVelmora6: the German subtitles again, as palette indices; every
       pixel's colour has the alpha the BGRA canvas had. */
    IVelmora6* sixth = NULL;
    uint32_t indexedShown = 0;
    result = object->lpVtbl->QueryInterface(object, &IID_IVelmora6, (void**)&sixth);
    Check(result == S_OK && sixth != NULL, "QueryInterface gives IVelmora6");
    if (sixth != NULL) {
      Check(sixth->lpVtbl->OpenFile(sixth, path) == S_OK, "OpenFile again through IVelmora6");
      Check(sixth->lpVtbl->Analyze(sixth) == S_OK, "Analyze through IVelmora6");
      /* PID 260 was selected on the first source; the refusal shows that this selection does not
         carry over to the newly opened one. */
      Check(sixth->lpVtbl->SetIndexedCanvas(sixth, 260, 1) == E_INVALIDARG,
            "SetIndexedCanvas refuses a PID not selected");
      Check(sixth->lpVtbl->SelectSubtitleStream(sixth, 260, 0, 0, 0, 0, 1) == S_OK,
            "the German PID selected");
      /* The same call as the refused one, now accepted because the PID is selected. It comes
         before the first GetNextSubtitle so that the first subtitle is already indexed. */
      Check(sixth->lpVtbl->SetIndexedCanvas(sixth, 260, 1) == S_OK, "SetIndexedCanvas on");
      for (;;) {
        uint32_t pid = 0xFFFFFFFFu, count = 0;
        int64_t ms = 0, pts = 0, clock = 0;
        uint8_t timeout = 0;
        uint8_t* canvas = NULL;
        const uint8_t* indices = NULL;
        const uint32_t* palette = NULL;
        int32_t width = 0, height = 0, progress = 0;
        VelmoraRect area;
        result = sixth->lpVtbl->GetNextSubtitle(sixth, &pid, 0, 0, &ms, &pts, &clock, &timeout,
                                                &canvas, &width, &height, &progress);
        if (result == E_VELMORA_TIMEOUT) continue;
        if (result == E_FAIL && pid == 0xFFFFFFFFu) break;
        if (result < 0 || (result & VELMORA_END_OF_DISPLAY_SET) == 0) continue;
        Check(canvas == NULL, "no BGRA canvas for an indexed page");
        /* The call also rewrites width, which is the row length used for indexing below. Palette
           entry 0 must be colour 0, which is fully transparent. */
        Check(sixth->lpVtbl->GetIndexedCanvas(sixth, 260, &indices, &palette, &count, &width,
                                              &height) == S_OK &&
                  indices != NULL && palette != NULL && count >= 1 &&
                  count <= VELMORA_PALETTE_SIZE && palette[0] == 0,
              "GetIndexedCanvas hands out indices and palette");
        if (indices != NULL && sixth->lpVtbl->GetVisibleArea(sixth, 260, &area) == S_OK &&
            area.right > area.left) {
          int32_t x, y, visible = 0;
          for (y = area.top; y < area.bottom; ++y) {
            for (x = area.left; x < area.right; ++x) {
              /* Adds 1 for each pixel that is not fully transparent, alpha being the top byte of a
                 palette entry. Rows are width entries long: with width 720, the pixel x = 10, y =
                 2 is index 2 * 720 + 10 = 1450. */
              visible += (palette[indices[(size_t)y * (size_t)width + (size_t)x]] >> 24) != 0;
            }
          }
          Check(visible > 0, "visible pixels inside the visible area");
          ++indexedShown;
        }
      }
      /* The same count as in the BGRA pass, so the indexed form loses no subtitle. */
      Check(indexedShown == 4, "four German subtitles as indices");
      sixth->lpVtbl->Release(sixth);
    }
  }
  Check(object->lpVtbl->Release(object) == 0, "the last Release frees the object");
  if (failures == 0) printf("c_host: the C view drives the library\n");
  return failures == 0 ? 0 : 1;
}
