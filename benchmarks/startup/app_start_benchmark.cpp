// Process start to first frame, against the same first screen: zota_qx (engine, plug-ins, the app image's
// real start-up) beside the login page written by hand with Qt alone (login_page_probe.cpp: the hero from the
// same asset at the same drawn size, the fields, the button and the texts in the same fonts and places), in
// two cases that take turns:
//   signed out: zota_qx with no stored login beside the probe's page. zota_qx's first frame is the restore
//               screen (the home gate shows it until the keyring has answered); the login page follows, and
//               its first paint (the start probe's "milestone login-page-painted") is what is compared;
//               the first frame is reported beside it (zota_qx_signed_out_first_frame).
//   restoring:  zota_qx with a stored login in the Secret Service (written before each of its starts), whose
//               first frame is the restore screen, beside the probe drawing that screen (--restore).
// The bare window with the restore notice's text (bare_window_probe.cpp) still takes its turn as the cost of
// any Qt program's start. All run offscreen with LANG=zh_CN.UTF-8 as child processes with
// ZOTA_REPORT_FIRST_FRAME set and print the wall time of their first frame; the benchmark takes the time from
// just before the start. Run it inside scripts/with-test-env.sh (a session bus with an unlocked keyring);
// that environment's DISPLAY stays set, as on a desktop. Reported, as medians over the runs with the first
// and third quartiles: each first frame in milliseconds, ratio_signed_out and ratio_restore (zota_qx / probe),
// the CPU time (user and system) each process had used at its first frame and its ratio, and each process's
// resident memory once it has been idle for a moment after its first frame.
// The time from start to the home tab on a restore needs school systems that answer the stored login; the
// restoring starts above have none and end with the login page's network message. With
// ZOTA_START_BENCHMARK_SANDBOX_BUILD set to a sandbox build's folder (`scripts/run.sh --build-only` makes
// build-sandbox), the benchmark starts that build's zota_sandbox answering at once (--delay 0; it needs root
// for its ports, as run.sh says) and times that build's zota_qx, with the demo student's login stored, to
// the first paint of the shell on its home tab ("milestone shell-painted"): home_tab_restore_ms, no ratio.
// Its starts share one home folder, so from the second start on the device holds what earlier ones kept.
//
// Earlier rounds, measured against the bare window alone.
// Where one start spends its time (system-call trace of zota_qx offscreen, milliseconds after exec, on a
// loaded machine, so only the order and the rough shares count):
//   step                                         before   after holding the network for the first frame
//   app image (data/app.so) loaded                  174     unchanged
//   platform plug-in                                250     unchanged
//   TLS back end and system certificates        319-361     after the first frame
//   resolver query for the artwork host             427     after the first frame
//   font configuration, then the CJK font       440-516     unchanged (the first screen shows Chinese)
//   first frame                                     699     TLS and resolver no longer before it
//
// CPU samples of the whole process up to its first frame (perf, two starts each, share of all samples),
// before and after the app image's link options and the icon table read on demand:
//   step                                                  before    after
//   loading zota_qx's own libraries (mostly Qt)            19%      17-26%   the bare window pays the same
//   loading data/app.so and its libraries                  15-16%   16-17%
//     of which the image itself (dlopen, libraries ready)  10 ms    5 ms     median of 15, libraries loaded
//     of which the mail library and its chain (libetpan,   ~30 ms under load 9: the largest library that
//       GnuTLS, SASL, Kerberos)                                    the first frame does not need
//   AppRoot built (placeholder, signed-out page, text)     15-16%   12-17%
//   the first frame rendered                               11-12%   8-9%
//   CJK font faces opened                                  5%       4%      the bare window with text too
//   icon table (every alias checked for its SVG)           3-4%     0.2%    now per icon as it is drawn
//   page artwork service with its HTTP client              1-2%     2%
// Exported symbols of data/app.so 6241 -> 1164, symbol-bound relocations 10704 -> about 6000 (the rest name
// Qt's and the C++ run time's symbols); the debug information (109 MB of the 116 MB file) is never mapped,
// so moving it out of the image (ZOTA_SEPARATE_DEBUG_INFO) loads no faster.
//
// Medians of 15 interleaved starts on this machine with 5 developers building (load 8-16), offscreen:
//   zota_qx 447-483 ms before, 457-471 ms after (within the noise); bare window 135-159 ms, bare window
//   with text 198-200 ms; ratio with text 2.26-2.41 before, 2.31-2.35 after; plain 2.95-3.38.
//   Resident memory after the first frame: zota_qx 60.5 MiB (61.8 before), bare 27.9, bare with text 32.0.
//
// Third round: the libraries the first frame does not need are opened at their first call (app/lazy, link of
// data/app.so only); the login hero decodes its picture when first painted. Libraries the image loads 94 ->
// 61. Loading each alone after Qt (milliseconds, three tries under load 5-15): libetpan with GnuTLS, SASL and
// Berkeley DB 30-42, poppler-qt6 with poppler, NSS, TIFF, OpenJPEG 36-43, OpenSSL 19-26, libzip 3-4; none is
// opened before the first frame now (the artwork folder's name, a SHA-256 of its address, is digested by Qt).
// CPU samples up to the reported first frame (perf, one start each, LANG=zh_CN.UTF-8, load 10-12; share of
// that start's samples, and milliseconds of CPU at 2000 samples a second):
//   step                                                  before           after
//   whole start, CPU                                      818 ms           676 ms
//   zota_qx's own libraries linked at exec                12% (97 ms)      14% (92 ms)   the bare window: 60 ms
//   data/app.so loaded with its libraries                 15% (120 ms)     6% (38 ms)
//   AppRoot built (placeholder, home gate, text tables)   14% (116 ms)     9% (60 ms)
//   the login page built (the restore ends at once)       17% (138 ms)     3% (22 ms)    picture decoded there
//   the hidden frame the runner waits for, rendered       5% (44 ms)       9% (64 ms)
//   painted on screen (offscreen: during the window's     9% (75 ms)       31% (207 ms)  with the login page's
//     show, before the report), of which the hero          -                18% (124 ms)  first paint, which
//     picture decoded and drawn scaled                                                    now decodes it
//   page faults (inside the steps above)                  20%              20%
// Offscreen, showing the window activates it at once, the restore of a signed-out session ends within that
// and the login page is built and painted before the queued first-frame report runs; on a display (Xvfb)
// the report comes with the restore notice on screen and the login page follows. So this benchmark counts
// the login page, picture included, in zota_qx's first frame.
// Medians of 15 interleaved starts, one run, load 13-16 while another build ran (wall times are unreliable at
// this load; the CPU times are steadier):
//   zota_qx 1384 ms (earlier build 1849), bare 505, bare with text 433: ratio 2.74 plain, 3.20 with text
//   (earlier 4.27); CPU zota_qx 530 ms (earlier 620), bare 190, bare with text 180: CPU ratio with text 2.94
//   (earlier 3.44). Resident memory after the first frame: zota_qx 73.5 MiB (earlier 80.9), bare 29.9, bare
//   with text 31.1.
// Where the rest goes (after): the login page's picture and paint (~130 ms CPU), the hidden frame rendered
// for the runner and then painted again on screen (~64 ms), AppRoot's tree and text tables (~60 ms),
// QtNetwork, QtSvg, QCoro, D-Bus and gumbo still loaded with the image (~38 ms; QtNetwork's classes and
// meta-objects are data the stubs cannot stand in for).
// Fourth round: the login hero decodes only the part of its picture that shows, at the drawn size, once
// per size and theme (veil included), instead of the full 1600 x 1100 picture kept in the pixmap cache and
// scaled smoothly on every paint; the build adds the pictures scaled to the default window's height (800),
// so in the 1280 x 800 window the decode is 1164 x 800 and nothing is scaled. The login page sets its
// style sheet before its children exist (they were polished twice). The engine view keeps no copy of the
// hidden frame once the window is visible (4 MB). The CPU counters now come from the scheduler's
// nanosecond count per thread (the 10 ms ticks of /proc/<pid>/stat were coarser than the differences).
// CPU samples of zota_qx's UI thread up to the reported first frame (perf at 4000 samples a second, four
// starts each, taking turns, LANG=zh_CN.UTF-8, load 5-8; milliseconds of CPU, median and range):
//   step                                                  before              after
//   whole start, CPU (all threads)                        93.2 (89.0-105.5)   80.2 (78.0-85.8)
//   zota_qx's own libraries linked at exec                12.0 (11.2-17.5)    12.1 (12.0-12.8)
//   data/app.so loaded with its libraries                  5.2 (4.5-8.5)       5.2 (5.0-6.0)
//   AppRoot built (placeholder, lock screen, theme)        8.0 (7.2-11.2)      7.7 (7.5-8.0)
//   the login page built                                   8.0 (7.5-9.2)       5.9 (5.5-6.5)
//   the hidden frame the runner waits for, rendered        8.9 (7.5-10.0)      9.8 (8.5-10.0)
//   the hero picture decoded and drawn (first paint)      10.4 (8.8-12.2)      8.0 (8.0-8.8)
//   the rest of the paint on screen                        3.0 (2.8-3.2)       3.6 (2.0-4.0)
//   the rest (Qt's start, fontconfig, CJK faces, loop)    28.4 (26.8-31.0)    26.0 (24.0-28.5)
//   other threads (preferences written on a worker)        8.8 (7.8-9.0)       2.7 (2.0-3.2)
//   page faults (inside the steps above)                  21.2 (18.0-24.0)    18.4 (16.8-20.2)
// What is left of the hero is mostly first touches of memory: the window's backing store under it and the
// decoded picture (2.1 MiB instead of 6.7 MiB), then the JPEG plug-in and libjpeg opened (about 1 ms).
// The hidden frame cannot serve as the frame on screen: offscreen, the window's activation ends the
// restore of a signed-out session before the on-screen paint, so that paint shows the login page while
// the hidden frame showed what came before it; a third of its cost is faulting in its 4 MB image, which
// the backing store then pays again for its own. Of AppRoot's tree, most is the restore notice's text
// shaping, which loads the CJK face the bare window with text loads too; the text tables take under 1 ms.
// Also in the event loop before the frame: the keychain opening libsecret for the login restore (about
// 2 ms of relocations).
// Medians of 15 interleaved starts, three runs, load 4-5, 4-5 and 5-7 (the round-three build as "earlier"):
//   zota_qx 81.0, 82.1 and 106.0 ms (earlier 92.8, 95.7 and 113.4), bare 29.2, 27.7 and 33.8, bare with
//   text 31.5, 32.3 and 36.4: ratio with text 2.57, 2.54 and 2.91 (earlier 2.94, 2.96 and 3.11), plain
//   2.78, 2.97 and 3.14; CPU zota_qx 81.3, 80.7 and 107.3 ms (earlier 95.2, 94.3 and 117.1), bare with
//   text 30.1, 31.5 and 36.3: CPU ratio with text 2.70, 2.56 and 2.96 (earlier 3.16, 2.99 and 3.22).
//   Resident memory after the first frame: zota_qx 65.0-66.1 MiB (earlier 69.7), bare 30.0, bare with
//   text 31.1; of zota_qx's, 16 MiB are anonymous (earlier 21), the rest mapped files: the image's
//   touched pages 7 MiB, Qt 14 MiB, the two CJK faces 8 MiB, libcrypto and libssl 4 MiB (loaded by the
//   requests started after the first frame).
// Still between zota_qx and 1.3 times the bare window with text: the image's libraries (QtNetwork,
// QtSvg, QCoro, D-Bus, gumbo) at about 5 ms, AppRoot's tree and the login page at about 14 ms, the
// hidden frame and the hero at about 18 ms, of which a third is page faults.
// Fifth round, against the login page: the comparison above paid for neither the picture nor the form.
// Two costs were found that only zota_qx paid before its first frame:
// - the web engine's library (and the forty libraries it needs: NSS, codecs, Qt Quick, Qml, ...), loaded with
//   the image only to register the web views' URL schemes in the early entry. It is opened at its first use
//   now (app/lazy, like the mail and PDF libraries), the schemes registered as it opens and before the call
//   that opened it goes on. Preloaded into the login page probe it cost 22 ms (73 -> 95 ms, medians of 15
//   interleaved starts, load 18).
// - the GL context every web view shares, which Qt makes with the application when the shared-contexts
//   attribute is set: on a display (offscreen too, when DISPLAY is set) it loads Mesa and LLVM, 50 MiB and
//   about 50 ms (zota_qx 131.6 ms with DISPLAY against 80.9 without, medians of 11 interleaved starts). The
//   early entry installs a context of its own that is made at the web engine's first use; the attribute
//   stays set before the application, so sharing still works when a web view comes.
// Medians of 15 interleaved starts, two runs, 2 cores (taskset -c 0,1), load 13-25 while other developers
// built (first and third quartiles in brackets); "before" is this round's starting build, in the same turns:
//                                  before                 run 1                 run 2
//   zota_qx signed out           156.3 (135-168)         82.2 (77-86)          86.0 (77-90)
//   login page probe                                     45.1 (42-50)          47.2 (42-50)
//   ratio_signed_out              3.47                   1.82                  1.82
//   zota_qx restoring            157.7 (150-166)         84.4 (77-88)          81.3 (76-87)
//   restore screen probe                                 28.3 (26-31)          31.4 (28-34)
//   ratio_restore                 5.57                   2.98                  2.59
//   CPU zota_qx / probe          signed out 1.85 and 1.65, restoring 2.96 and 2.56
//   resident memory (MiB)        zota_qx 147 -> 67.1 and 67.0; login probe 41.9; restore probe 31.7;
//                                zota_qx / login probe 1.60
// Where the rest goes, step by step (system-call trace, ms after exec, median of three starts each, load 15-18
// with a build running: the times are inflated about two and a half times, the order and shares hold):
//   step (what the trace shows)                     zota_qx signed out        login page probe
//   Qt's libraries and the runner linked               2                         1
//   the app image loaded (data/app.so)                35                         -
//   the platform plug-in (application made)           58                        29
//   the CJK face opened (first text shaped)          133                       109
//   the keyring read started (libsecret)             142                         -
//   the hero picture opened (login page painted)     221                       129
//   the JPEG plug-in opened (decode)                 240                       150
//   first frame reported                             272                       172
// In zota_qx, between the CJK face and the picture lie the root state's tree, the restore screen rendered
// into the hidden frame the runner waits for, the window shown, the keyring's answer (no login), the login
// page built and then painted on screen: the signed-out first frame draws two screens, and the on-screen
// paint repeats the hidden frame's work. CPU samples of one start (perf, 4000 a second, share of the start):
// the hidden frame 11 %, the on-screen paint 12 % (of which the hero 8 %), the app image's load 7 %, the
// login page built 7 %, the icon table read for the first icon 3 %, loading the CJK faces 7 % (the probe too).
// What keeps ratio_restore above 1.3: the restore screen is a wash, a spinner and one line, so its probe
// pays for little more than Qt's start (28-31 ms), while zota_qx pays for its whole start before that
// frame: the image and its libraries, the engine and the plug-ins, the root state's layers (lock overlay,
// launcher, update layer), the keyring read that decides the screen, the hidden frame and the paint on
// screen, about 50 ms in all. The Parts need each of these steps before the first frame (the window
// becomes visible only with a rendered frame; the home gate shows the restore screen until the stored
// login is read).
//
// Sixth round: the home gate left the restore screen before the stored login was read. The window's
// activation at start asked the session for the restore a second time; that call found the restore
// attempted and returned at once, so the gate took the restore for ended and built the login page (with the
// restoring layer over it) before the first frame, offscreen. The second call now joins the running
// restore. Signed out, the first frame is the restore screen, as on a display, and the login page follows
// when the keyring has answered; restoring, the login page is no longer built before the first frame.
// Medians of 15 interleaved starts, two runs, 2 cores (taskset -c 0,1), load 25-39 and 18-24 (first and
// third quartiles):
//                                       run 1            run 2
//   zota_qx restoring, first frame      54.7 (52-60)     65.9 (63-70)
//   restore screen probe                31.1 (29-32)     35.5 (34-37)
//   ratio_restore                        1.76             1.86
//   zota_qx signed out, first frame     58.8 (54-73)     66.4 (65-68)    (the restore screen)
//   zota_qx signed out, login painted  109.2 (100-111)  119.5 (118-124)
//   login page probe                    51.0 (48-52)     52.5 (49-56)
//   ratio_signed_out                     2.14             2.27
//   CPU ratios                          restoring 1.70 and 1.82, signed out 1.97 and 2.23
//   the round's starting build (run 1): signed out 190.9, restoring 186.4 (first frames, then the login page)
//   resident memory: zota_qx 55.3 MiB restoring, 67.0 signed out; login probe 41.9 (ratio 1.60); restore
//   probe 31.7.
// Between zota_qx's first frame and its login page (about 50 ms): the keyring's answer (libsecret and GIO
// loaded, the Secret Service asked over the session bus), then the login page built and painted with its
// picture. What is left above 1.3 in ratio_restore is the start itself (image, engine, plug-ins, root
// state, hidden frame and paint) against a probe that draws a wash, a spinner and a line; in
// ratio_signed_out it is that start plus the keyring's answer, which the Parts put before the login page.
// No figure of an idle 8-core machine: every run here shared the machine with seven developers' builds.
//
// Seventh round, the app image's loading. data/app.so has about 19,800 symbol-bound data relocations
// (vtables naming Qt's and the C++ run time's functions), 1,640 function slots and 120 data slots, but
// the linker sorts them by symbol and the loader looks a symbol up once for a run of them: 725 distinct
// names, so about 2,500 lookups (LD_DEBUG=statistics of a whole start: 26,200 lookups and 30,800 answered
// from the loader's cache, counting every library opened in the first 3 s). Loading the image after its
// libraries takes 4.2 ms (median of 30, one core, load about 25), of its start's 65-70 ms; moving the
// signed-in screens into a second module could save only part of that, so it was not done.
// - Lazy binding (RTLD_LAZY instead of RTLD_NOW for the image): the image's load 4.2 -> 2.2 ms alone, but
//   no difference in this benchmark (restoring 67.8 ms against 67.3 for the earlier build in the same
//   turns), as the functions the first frame calls are bound then; left at RTLD_NOW.
// - Qt PDF and Qt Positioning (4.5 MB and 0.5 MB) were needed libraries of the image since the document
//   text reader and the assistant's current position came; they open at their first use now, like the
//   other lazy libraries (AppImage.StartsThroughMain... checks neither is loaded at the first frame). The
//   image with its libraries loads in 6.7 ms instead of 7.3 (medians of 12); the start's medians did not
//   move beyond the noise.
// - The image exports only its two entries already (version script), so -Bsymbolic, protected visibility
//   and -fvisibility=hidden change nothing of its binding.
// Medians of 15 interleaved starts, 2 cores (taskset -c 0,1), load 14-20, the round's starting build as
// "earlier": restoring 67.8 ms (earlier 67.3), restore probe 32.1, ratio_restore 2.11 (earlier 2.09);
// signed out 139.3 ms (earlier 134.6), login probe 49.4, ratio_signed_out 2.82 (earlier 2.72); CPU
// ratios 2.07 and 2.57; resident memory 59.1 MiB restoring (earlier 59.9), 69.6 signed out, login probe
// 41.9. The same build run against itself in the earlier slot differed by up to 10 % in its medians.
//
// Eighth round: the home tab on a restore, and the figures of a quiet machine. Medians of 15 interleaved
// starts with nothing else running on the machine (load 0.6-2.6), pinned to eight cores (taskset -c 0-7)
// and to two (taskset -c 0,1, every other process kept off them); first frames in ms (first and third
// quartiles):
//                                       8 cores            2 cores
//   zota_qx signed out, login painted   126.7 (119-129)    108.2
//   login page probe                     42.0 (39-45)       43.6
//   ratio_signed_out                      3.02               2.48
//   zota_qx restoring, first frame       71.6 (68-75)       56.5
//   restore screen probe                 30.0 (28-32)       22.6
//   ratio_restore                         2.39               2.50
//   zota_qx signed out, first frame      71.6 (68-73)       62.5    (the restore screen)
//   home_tab_restore_ms                 333.6 (306-367)    293.9   (the sandbox answering at once)
//   CPU ratios                          signed out 2.96 and 2.39, restoring 2.39 and 2.51
//   resident memory (MiB)               zota_qx 73.0 signed out, 62.7 restoring, 97.1 on the home tab;
//                                       login probe 42.0 (ratio 1.74), restore probe 31.9
// (All 15 cores unpinned: signed out 125.7 against 47.2, 2.66; restoring 71.6 against 31.4, 2.28; the
// home tab 359.7.) Pinned to two cores every program starts faster than spread over eight.
// Where each start goes, step by step (strace -f of one start each, ms after exec; the trace slows every
// step about threefold, so only the order and the shares count):
//   step                                          zota_qx signed out   login page probe   restore probe
//   Qt's libraries and the runner linked                  2                    1                  1
//   the app image opened (data/app.so)                   45                    -                  -
//   the platform plug-in (application made)              85                   40                 25
//   the page artwork restored (fallback pictures         112-118               -                  -
//     decoded on a worker, the JPEG plug-in opened)
//   the first icons read                                   -                   56-61               -
//   the CJK face opened (first text shaped)              153                  108                 75
//   the keyring read started (libsecret)                 268                    -                  -
//   first frame reported (the restore screen)            327                  225 (the login)    151
//   the hero picture opened (login page painted)         462                  186                  -
//   login page painted                                   479                    -                  -
// What stays above 1.3: before its first frame zota_qx loads its image and the page artwork the first
// frame shows (awaited by the start, so stored artwork is on the first frame), builds the root state and
// its layers and renders the hidden frame the window waits for; signed out it then waits for the keyring's
// answer before the login page is built and painted. Against a probe that draws one page with Qt alone
// these steps cost about 25 ms restoring and about 60 ms signed out at two cores. The home tab on a
// restore is dominated by the sign-in itself: SSO, the course platform's session and the first data,
// about 240 ms after the first frame with a sandbox that answers at once.
//
// Ninth round, what of the signed-out start can run beside the keyring's answer or after the first frame.
// CPU samples of zota_qx's UI thread between the first frame (the restore screen) and the login page's
// milestone (perf, 4,000 samples a second with call stacks and wall-clock stamps, one start, 2 cores at
// load 15; that stretch took 49 ms, of which the UI thread was busy 36): the held requests let go at the
// first frame (the page artwork's refresh, the heartbeat) loading the TLS back end on the UI thread, its
// plug-in, OpenSSL and its initialisation, 15 ms, ahead of the keyring's answer; the login page built
// 8 ms; libsecret opening its session 2 ms; fonts for the page's texts. Then the login page's first paint
// with the hero's decode, 18-21 ms. Now the TLS back end is loaded on a worker once the first frame is
// marked and the held requests go on, in their order, when it is ready (app/net/network_start_gate), so
// the keyring's answer and the login page no longer wait behind it; nothing else moved in the start's
// order. First frame to login page painted, 8 interleaved starts each (2 cores, load 17): 56-72 ms (mean
// 66) before, 48-63 (mean 54) after. This benchmark, two runs in the same turns (load 17-19), "before" as
// the earlier build: signed out 153.3 -> 150.6 and 164.4 -> 157.8 ms, ratio_signed_out 2.65 -> 2.60 and
// 2.74 -> 2.63; restoring 86.3 / 93.5 -> 92.7 / 91.1 ms (within the noise; the restore's first frame
// comes before the network is let go).
// What stays, and why: the keyring's answer before the login page (the home gate shows the placeholder
// until the stored login is read; most of the wait is the Secret Service's round trip and libsecret's
// key exchange); the page artwork's first load before AppRoot is made (start-up awaits it so stored
// artwork is on the first frame, and its pictures are already decoded on a worker); the hidden frame and
// the on-screen paint before the first frame (the window shows only with a rendered frame). The hero's
// decode (about 8 ms of the login page's first paint) needs the page's laid-out size and theme, known only
// once the page exists after the keyring's answer; decoding it earlier would need the gate to guess the
// login page's layout, and was not done. Building the login page hidden while the keyring's answer is
// awaited (about 8 ms) was not done either: a start with a stored login would build it for nothing while
// its sign-in runs, and the hero, the larger part of the page's cost, decodes only when painted. Against probes that draw one page with Qt alone the restore
// stays about 2.4 times its probe and the signed-out login page about 2.6 times.
//
// Set ZOTA_START_BENCHMARK_EARLIER_ZOTA_QX to another build's zota_qx (a copy of its bin/ folder) to
// measure it in the same turns ("earlier_*" counters).
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <benchmark/benchmark.h>
#include <qt6keychain/keychain.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// How long a process idles after its first frame before its memory is read.
constexpr int kIdleMilliseconds = 500;

qint64 epochMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// VmRSS of a running process in MiB, or -1 when it cannot be read.
double residentMebibytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("VmRSS:")) continue;
    const QByteArray kilobytes = line.mid(6).trimmed().split(' ').value(0);
    return kilobytes.toDouble() / 1024.0;
  }
  return -1;
}

// CPU time (user and system) the process's threads have used so far, in milliseconds; -1 when unknown.
// From the scheduler's nanosecond count of each thread, where the kernel keeps it: the user and system
// times of /proc/<pid>/stat count in ticks of 10 ms, coarser than the differences measured here.
double cpuMilliseconds(qint64 pid) {
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  double nanoseconds = 0;
  bool any = false;
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
    if (!schedstat.open(QIODevice::ReadOnly)) continue;
    bool ok = false;
    const double onCpu = schedstat.readAll().split(' ').value(0).toDouble(&ok);
    if (!ok) continue;
    nanoseconds += onCpu;
    any = true;
  }
  if (any) return nanoseconds / 1e6;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = stat.readAll();
  // The fields after the command name, which is in parentheses and may hold blanks.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  const double ticks = fields[11].toDouble() + fields[12].toDouble();
  return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct StartSample {
  double firstFrameMs = 0;  // to the line waited for
  double cpuMs = 0;
  double residentMiB = 0;
};

// The time of a whole line "<marker><microseconds since the epoch>..." in the output, or -1 while there is none.
qint64 reportedAt(const QByteArray& output, const QByteArray& marker) {
  for (const QByteArray& line : output.left(output.lastIndexOf('\n')).split('\n')) {
    if (!line.startsWith(marker)) continue;
    bool ok = false;
    const qint64 at = line.mid(marker.size()).split(' ').value(0).toLongLong(&ok);
    if (ok) return at;
  }
  return -1;
}

// Starts the program, waits for the report of its first frame (or of the milestone `marker` names), reads
// its memory after a short idle and ends it.
StartSample startOnce(const QString& program, const QStringList& arguments, const QTemporaryDir& home,
                      const QByteArray& marker = "first-frame ") {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  // The app's own language, whatever the machine's: both sides show the Chinese texts in the CJK face.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) environment.remove(QString::fromLatin1(name));
  environment.insert("LANG", "zh_CN.UTF-8");
  environment.insert("ZOTA_REPORT_FIRST_FRAME", "1");
  environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
  environment.insert("XDG_DATA_HOME", home.filePath("data"));
  environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setStandardErrorFile(QProcess::nullDevice());
  const qint64 started = epochMicroseconds();
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) throw std::runtime_error("the program did not start");
  qint64 frame = -1;
  QByteArray output;
  while (frame < 0 && process.waitForReadyRead(20000)) {
    output += process.readAllStandardOutput();
    frame = reportedAt(output, marker);
  }
  StartSample sample;
  if (frame >= 0) sample.cpuMs = cpuMilliseconds(process.processId());
  if (frame >= 0) {
    QThread::msleep(kIdleMilliseconds);
    sample.residentMiB = residentMebibytes(process.processId());
  }
  process.terminate();
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(5000);
  }
  if (frame < 0) throw std::runtime_error("no report of " + marker.trimmed().toStdString());
  sample.firstFrameMs = static_cast<double>(frame - started) / 1000.0;
  return sample;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The spread of the runs: the value a quarter (or three quarters) of the way up.
double quartile(std::vector<double> values, int which) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) * which / 4];
}

void ensureApplication() {
  static int argc = 1;
  static char name[] = "zota_app_start_benchmark";
  static char* argv[] = {name, nullptr};
  static auto* application = new QCoreApplication(argc, argv);
  (void)application;
}

// The stored login zota_qx restores at start: the school credential record in the Secret Service, under
// the names the app files it under. Written before each restoring start and removed before each
// signed-out one, since every start shares the session's one keyring.
const QString kSecretService = QStringLiteral("ZOTA.QX");
const QString kCredentialKey = QStringLiteral("zota.credentials.v1");

void runKeychainJob(QKeychain::Job& job) {
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.setKey(kCredentialKey);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
}

// A login no school answers: the restoring starts end on the login page with the network's message.
const QString kUnansweredLogin = QStringLiteral(R"({"username":"20230001","password":"demo-password"})");

void storeLogin(const QString& record) {
  QKeychain::WritePasswordJob job(kSecretService);
  job.setTextData(record);
  runKeychainJob(job);
  if (job.error() != QKeychain::NoError) {
    throw std::runtime_error("the stored login cannot be written (run under scripts/with-test-env.sh): " +
                             job.errorString().toStdString());
  }
}

void removeStoredLogin() {
  QKeychain::DeletePasswordJob job(kSecretService);
  runKeychainJob(job);
  if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
    throw std::runtime_error("the stored login cannot be removed: " + job.errorString().toStdString());
  }
}

struct Runs {
  std::vector<double> frames;
  std::vector<double> cpu;
  std::vector<double> memory;
  void add(const StartSample& sample) {
    frames.push_back(sample.firstFrameMs);
    cpu.push_back(sample.cpuMs);
    memory.push_back(sample.residentMiB);
  }
  void report(benchmark::State& state, const std::string& name) const {
    state.counters[name + "_ms"] = median(frames);
    state.counters[name + "_q1_ms"] = quartile(frames, 1);
    state.counters[name + "_q3_ms"] = quartile(frames, 3);
    state.counters[name + "_cpu_ms"] = median(cpu);
    state.counters[name + "_rss_mib"] = median(memory);
  }
};

// One start of each case, in turn; zota_qx's starts find the keyring as their case needs it.
struct Case {
  std::string name;
  QString program;
  QStringList arguments;
  enum class Login { none, stored, unchanged, sandboxStudent } login = Login::unchanged;
  QByteArray marker = "first-frame ";
  Runs runs;
};

// The campus sandbox of a sandbox build (scripts/run.sh's build-sandbox): its zota_sandbox answering at
// once, and the demo student's login, which its zota_qx restores into the home tab.
class SandboxCampus {
 public:
  explicit SandboxCampus(const QString& buildFolder) : buildFolder_(buildFolder) {
    QFile student(QStringLiteral(ZOTA_SANDBOX_STUDENT_FILE));
    if (!student.open(QIODevice::ReadOnly)) throw std::runtime_error("the demo student's file cannot be read");
    const QJsonObject fields = QJsonDocument::fromJson(student.readAll()).object();
    QJsonObject record;
    record[QStringLiteral("username")] = fields.value(QStringLiteral("number"));
    record[QStringLiteral("password")] = fields.value(QStringLiteral("password"));
    login_ = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    // The folder the build trusts the sandbox's authority from (ZOTA_EXTRA_CA_FILE), as run.sh starts it.
    sandbox_.setProgram(QDir(buildFolder).filePath(QStringLiteral("bin/zota_sandbox")));
    sandbox_.setArguments({QStringLiteral("--folder"), QDir(buildFolder).filePath(QStringLiteral("campus-sandbox")),
                           QStringLiteral("--delay"), QStringLiteral("0")});
    // Into a file: nothing reads a pipe while the starts run, and a full pipe would stall the sandbox.
    if (!log_.open()) throw std::runtime_error("no file for the sandbox's output");
    sandbox_.setProcessChannelMode(QProcess::MergedChannels);
    sandbox_.setStandardOutputFile(log_.fileName());
    sandbox_.start();
    if (!sandbox_.waitForStarted(10000)) {
      throw std::runtime_error("zota_sandbox did not start: " + sandbox_.errorString().toStdString());
    }
    const auto readLog = [this] {
      QFile file(log_.fileName());
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QByteArray output;
    // Up to a minute, as run.sh waits; an ended sandbox says why in its output.
    for (int waited = 0; waited < 600 && !output.contains("\nready\n") && !output.startsWith("ready\n"); ++waited) {
      const bool ended = sandbox_.waitForFinished(100);
      output = readLog();
      if (ended) break;
    }
    if (!output.contains("ready\n")) {
      sandbox_.kill();
      sandbox_.waitForFinished(5000);
      throw std::runtime_error("the campus sandbox did not start (it needs root for its ports): " +
                               output.toStdString());
    }
  }
  ~SandboxCampus() {
    sandbox_.terminate();
    if (!sandbox_.waitForFinished(10000)) {
      sandbox_.kill();
      sandbox_.waitForFinished(5000);
    }
  }
  SandboxCampus(const SandboxCampus&) = delete;
  SandboxCampus& operator=(const SandboxCampus&) = delete;

  QString zotaQx() const { return QDir(buildFolder_).filePath(QStringLiteral("bin/zota_qx")); }
  const QString& login() const { return login_; }

 private:
  QString buildFolder_;
  QString login_;
  QTemporaryFile log_;
  QProcess sandbox_;
};

StartSample startCase(Case& entry, const QTemporaryDir& home, const SandboxCampus* campus) {
  if (entry.login == Case::Login::stored) storeLogin(kUnansweredLogin);
  if (entry.login == Case::Login::sandboxStudent) storeLogin(campus->login());
  if (entry.login == Case::Login::none) removeStoredLogin();
  return startOnce(entry.program, entry.arguments, home, entry.marker);
}

void BM_ProcessStartToFirstFrame(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir home;
  const QString zotaQx = QStringLiteral(ZOTA_QX_PATH);
  const QString probe = QStringLiteral(ZOTA_LOGIN_PAGE_PROBE_PATH);
  // Signed out, zota_qx's first frame is the restore screen while the keyring is asked; the login page, the
  // screen the probe draws, follows once it has answered: that page's first paint is what is compared.
  const QByteArray loginPainted = "milestone login-page-painted ";
  const QByteArray firstFrame = "first-frame ";
  using Login = Case::Login;
  std::vector<Case> cases;
  cases.push_back({"zota_qx_signed_out", zotaQx, {}, Login::none, loginPainted, {}});
  cases.push_back({"login_probe", probe, {}, Login::unchanged, firstFrame, {}});
  cases.push_back({"zota_qx_restore", zotaQx, {}, Login::stored, firstFrame, {}});
  cases.push_back({"restore_probe", probe, {QStringLiteral("--restore")}, Login::unchanged, firstFrame, {}});
  // zota_qx's first frame on a signed-out start (the restore screen).
  cases.push_back({"zota_qx_signed_out_first_frame", zotaQx, {}, Login::none, firstFrame, {}});
  // The bare window with the restore notice's text: the start of a Qt program before any of the page.
  cases.push_back({"bare_with_text", QStringLiteral(ZOTA_BARE_WINDOW_PATH), {QStringLiteral("--with-text")},
                   Login::unchanged, firstFrame, {}});
  // Another build's zota_qx to compare with, taking its turn with the others (a copy of an earlier bin/); a
  // build that reports no login page is timed to its first frame.
  const QString earlier = qEnvironmentVariable("ZOTA_START_BENCHMARK_EARLIER_ZOTA_QX");
  const QByteArray earlierMarker = qEnvironmentVariableIsSet("ZOTA_START_BENCHMARK_EARLIER_FIRST_FRAME_ONLY")
                                       ? firstFrame
                                       : loginPainted;
  if (!earlier.isEmpty()) {
    cases.push_back({"earlier_signed_out", earlier, {}, Login::none, earlierMarker, {}});
    cases.push_back({"earlier_restore", earlier, {}, Login::stored, firstFrame, {}});
  }
  // The home tab after a restore needs a school that answers the stored login: a sandbox build's campus.
  const QString sandboxBuild = qEnvironmentVariable("ZOTA_START_BENCHMARK_SANDBOX_BUILD");
  std::unique_ptr<SandboxCampus> campus;
  std::size_t homeTabCase = 0;
  try {
    if (!sandboxBuild.isEmpty()) {
      campus = std::make_unique<SandboxCampus>(sandboxBuild);
      homeTabCase = cases.size();
      cases.push_back({"zota_qx_restore_home_tab", campus->zotaQx(), {}, Login::sandboxStudent,
                       "milestone shell-painted ", {}});
    }
    // One of each first, unmeasured: the first start of a program pays for the disk cache.
    for (Case& entry : cases) startCase(entry, home, campus.get());
    for (auto _ : state) {
      for (Case& entry : cases) entry.runs.add(startCase(entry, home, campus.get()));
      state.SetIterationTime(cases.front().runs.frames.back() / 1000.0);
    }
    removeStoredLogin();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  for (const Case& entry : cases) entry.runs.report(state, entry.name);
  const auto ratio = [&](std::size_t of, std::size_t to, auto Runs::*values) {
    return median(cases[of].runs.*values) / median(cases[to].runs.*values);
  };
  state.counters["ratio_signed_out"] = ratio(0, 1, &Runs::frames);
  state.counters["ratio_restore"] = ratio(2, 3, &Runs::frames);
  state.counters["cpu_ratio_signed_out"] = ratio(0, 1, &Runs::cpu);
  state.counters["cpu_ratio_restore"] = ratio(2, 3, &Runs::cpu);
  state.counters["rss_ratio_signed_out"] = ratio(0, 1, &Runs::memory);
  if (!earlier.isEmpty()) {
    state.counters["earlier_ratio_signed_out"] = ratio(6, 1, &Runs::frames);
    state.counters["earlier_ratio_restore"] = ratio(7, 3, &Runs::frames);
  }
  if (campus) state.counters["home_tab_restore_ms"] = median(cases[homeTabCase].runs.frames);
}
BENCHMARK(BM_ProcessStartToFirstFrame)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
