# The layer map: every library folder, the layer it sits in, and what it may include. Layers run bottom up;
# a folder may include any folder of a layer below its own, and of its own layer only the folders it names
# with zota_layer_uses. A library folder (one with a CMakeLists.txt) the map does not name fails the check,
# so a new folder states its place when it is added. Read by cmake/check_layering.cmake.

# The toolkit stand-in and the native plug-ins the app reaches through typed interfaces.
zota_layer(embedding embedding embedding/test_image)
# The embedding's tests load the test image; the image is built on the embedding.
zota_layer_uses(embedding embedding/test_image)
zota_layer_uses(embedding/test_image embedding)
zota_layer(plugins plugins/common plugins/drag_drop plugins/file_selector plugins/geolocation plugins/local_auth
  plugins/multi_window plugins/palisor plugins/screen_info plugins/secure_storage plugins/timezone
  plugins/url_launcher plugins/vector_animation plugins/webview plugins/window_manager plugins)
zota_layer_uses(plugins plugins/common plugins/drag_drop plugins/file_selector plugins/geolocation plugins/local_auth
  plugins/multi_window plugins/palisor plugins/screen_info plugins/secure_storage plugins/timezone
  plugins/url_launcher plugins/vector_animation plugins/webview plugins/window_manager)
foreach(plugin drag_drop geolocation local_auth palisor screen_info timezone webview window_manager)
  zota_layer_uses(plugins/${plugin} plugins/common)
endforeach()

# 1. Code every subsystem shares.
zota_layer(base app/base app/base/html)
zota_layer_uses(app/base/html app/base)

# 2. The one HTTP client and the shared screen pieces.
zota_layer(net_and_ui app/net app/ui)
# The TLS error texts' test checks them against the English table.
zota_layer_test_uses(app/net app/ui)

# 2b. The one web engine base, over net and ui: schemes, profiles, the base page and its certificate rule.
zota_layer(web_engine app/ui/webengine)

# 2c. The embedded web view on that base: below the screens, which all stand on it.
zota_layer(web_view app/schoolweb/webview)

# 3. Per-account stores, preferences and habits.
zota_layer(settings app/settings)

# 4. Clients of one peer each; none knows the signed-in session.
zota_layer(clients
  app/accounts/school_web
  app/accounts/qx
  app/accounts/qx/personal_sync
  app/lernio/client
  app/mail/access app/mail/engine app/mail/reading app/mail/listing app/mail/changes app/mail/sending
  app/services/checkin/client
  app/services/grades/client
  app/documents
  app/assistant/resources
  app/campus/directory
  app/campus/map
  app/community/records
  app/campus/catalog
  app/schedule/model
  app/schedule/calendar
  app/schedule/mis)
zota_layer_uses(app/accounts/qx/personal_sync app/accounts/qx)
zota_layer_uses(app/mail/engine app/mail/access)
zota_layer_uses(app/mail/reading app/mail/engine app/mail/access)
zota_layer_uses(app/mail/listing app/mail/reading app/mail/engine app/mail/access)
zota_layer_uses(app/mail/changes app/mail/listing app/mail/reading app/mail/engine app/mail/access)
zota_layer_uses(app/mail/sending app/mail/changes app/mail/listing app/mail/reading app/mail/engine app/mail/access)
# The catalog's styles, policies and landmark ids are the community records'.
zota_layer_uses(app/campus/catalog app/community/records)
# The grade report is a school web page read through the signed-on school web session.
zota_layer_uses(app/services/grades/client app/accounts/school_web)
# Timetables come from the course platform's calendar and the MIS pages.
zota_layer_uses(app/schedule/model app/lernio/client app/accounts/school_web)
zota_layer_uses(app/schedule/mis app/schedule/model app/accounts/school_web)
# The calendar reads the timetable snapshot and stands behind the model's day rule.
zota_layer_uses(app/schedule/calendar app/schedule/model)

# 5. The school session: the controller that composes the clients, login, restore, sign-out, QX binding.
zota_layer(session app/accounts/session)

# 6. Services that need the session.
zota_layer(services
  app/mail/prefetch
  app/lernio/activities app/lernio/course_data app/lernio/course_pack
  app/schedule
  app/assistant/service app/assistant/bridge
  app/schedule/reminders
  app/mail/radar
  app/assistant/agent/content_text
  app/assistant/agent/course_index
  app/assistant/agent/context
  app/assistant/agent/catalog
  app/assistant/agent/module_tools
  app/assistant/agent/mail
  app/assistant/agent/calendar
  app/assistant/agent/actions
  app/assistant/agent
  app/community/client
  app/schoolweb/leave
  app/community/avatar)
# The public avatar reads the user's seed through the community client.
zota_layer_uses(app/community/avatar app/community/client)
zota_layer_uses(app/lernio/course_data app/lernio/activities)
zota_layer_uses(app/lernio/course_pack app/lernio/course_data app/lernio/activities)
zota_layer_uses(app/assistant/bridge app/assistant/service)
# The radar's items carry the assistant's memory suggestions.
zota_layer_uses(app/mail/radar app/assistant/service)
# Course content reaches the assistant as the assistant's records, read by the course platform's readers.
zota_layer_uses(app/assistant/agent/content_text app/assistant/service app/lernio/course_data app/lernio/activities)
# The agent's context reads the assistant's records and capabilities, and the fixed schedule store; it owns
# the course-platform tools' caches and the document texts.
zota_layer_uses(app/assistant/agent/context app/assistant/service app/schedule app/assistant/agent/content_text
  app/assistant/agent/course_index app/lernio/course_data app/lernio/activities)
# The catalog tool matches the question's courses and cuts their contents into the assistant's records.
zota_layer_uses(app/assistant/agent/catalog app/assistant/agent/context app/assistant/agent/content_text
  app/assistant/agent/course_index app/assistant/service app/lernio/course_data app/lernio/activities)
# The module tools read one module through the tools' runtime and the course platform's activity readers.
zota_layer_uses(app/assistant/agent/module_tools app/assistant/agent/context app/assistant/agent/content_text
  app/assistant/agent/course_index app/assistant/service app/lernio/course_data app/lernio/activities)
zota_layer_test_uses(app/assistant/agent/module_tools app/assistant/agent)
# The catalog's tests also drive it through the agent's tool runner, as a turn does.
zota_layer_test_uses(app/assistant/agent/catalog app/assistant/agent)
# The mail tools fill the assistant's mail tool results; attachment texts are cut by the course texts' window.
zota_layer_uses(app/assistant/agent/mail app/assistant/service app/assistant/agent/content_text)
# The calendar reader reads the tools' calendar documents and cuts their texts by the course texts' window.
zota_layer_uses(app/assistant/agent/calendar app/assistant/agent/context app/assistant/agent/content_text
  app/assistant/service)
zota_layer_test_uses(app/assistant/agent/calendar app/assistant/agent)
# The actions bind to what the turn's tools read and re-read it before they run: the session's reads of one
# module, the mail tools, the fixed schedule store.
zota_layer_uses(app/assistant/agent/actions app/assistant/service app/schedule app/assistant/agent/module_tools
  app/assistant/agent/context app/assistant/agent/mail app/lernio/course_data app/lernio/activities)
# The agent runs its tools over the context and the mail tools, and the turns over the assistant's transport.
zota_layer_uses(app/assistant/agent app/assistant/agent/actions app/assistant/agent/calendar app/assistant/agent/context app/assistant/service app/schedule
  app/assistant/agent/catalog app/assistant/agent/module_tools app/assistant/agent/content_text app/assistant/agent/course_index
  app/assistant/agent/mail app/lernio/course_data app/lernio/activities)

# 7. Screens.
zota_layer(screens
  app/accounts/screens
  app/assistant/screens
  app/lernio/screens
  app/mail/screens/mailbox app/mail/screens/connect
  app/services/checkin/screens
  app/services/grades/screens
  app/services/campus_card
  app/mail/screens/reader
  app/ui/gallery
  app/schedule/screens
  app/mail/screens/compose
  app/schoolweb/screens
  app/campus/directory/screens
  app/campus/map/screens
  app/campus/catalog/screens
  app/community/account
  app/schoolweb/screens/leave
  app/community/teacher
  app/community/landmark
  app/campus/catalog/detail)
# The mailbox page shows the connection screen while its bound mailbox is not connected.
zota_layer_uses(app/mail/screens/mailbox app/mail/screens/connect)
# The mailbox opens messages in the reading pane and the reader page.
zota_layer_uses(app/mail/screens/mailbox app/mail/screens/reader)
# The recipient suggestions show the mailbox's sender avatar.
zota_layer_uses(app/mail/screens/compose app/mail/screens/mailbox)
# The compose page's preview shows the body as the reader does.
zota_layer_uses(app/mail/screens/compose app/mail/screens/reader)
# The timetable's deadline sheet shows the deadline as the course platform's timeline row.
zota_layer_uses(app/schedule/screens app/lernio/screens)
# A teacher name of the course detail opens that teacher's profile page of the directory.
zota_layer_uses(app/schedule/screens app/campus/directory/screens)
# The directory opens official pages of the school's web domain in the portal viewer.
zota_layer_uses(app/campus/directory/screens app/schoolweb/screens)
# A community write asks for the QX binding on the QX account page.
zota_layer_uses(app/community/account app/accounts/screens)
# The leave page opens the portal's workflow page at the address the school pages resolve.
zota_layer_uses(app/schoolweb/screens/leave app/schoolweb/screens)
# A teacher review is written once the account is bound.
zota_layer_uses(app/community/teacher app/community/account)
# A landmark comment or vote is written once the account is bound.
zota_layer_uses(app/community/landmark app/community/account)
# Review tags are drawn as the hub's tag chips.
zota_layer_uses(app/community/landmark app/campus/catalog/screens)
# An entry's page shows the hub's pieces and the reviews section, and opens the campus map on the entry.
zota_layer_uses(app/campus/catalog/detail app/campus/catalog/screens app/community/landmark app/campus/map/screens)
# The section sits in the directory's person page and starts over its loader interface.
zota_layer_uses(app/community/teacher app/campus/directory/screens)
# Course pages, modules and section descriptions open the course platform's pages in its web page.
zota_layer_uses(app/lernio/screens app/schoolweb/screens)

# 8. The composition root: start-up, the root state, the shell and the home screen.
zota_layer(core app/core)

# The application image's entry points.
zota_layer(image app)

# Test support: anything below may be used by it; tests of every layer may include it.
zota_layer(testing testing testing/campus testing/probes)
zota_layer_uses(testing/campus testing)
zota_layer_uses(testing/probes testing)

# Programs built from the layers above.
zota_layer(programs runner runner/test_image sandbox benchmarks benchmarks/startup)
zota_layer_uses(runner/test_image runner)
zota_layer_uses(runner runner/test_image)

# Includes tolerated for now, each with its reason: zota_layer_waive("<file>: <header>" "<reason>").
# None at present; an entry here is a debt to pay down, never a way to add a new upward include.
