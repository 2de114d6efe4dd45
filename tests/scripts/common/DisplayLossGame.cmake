# The game of the display-loss tests, written into ${BINARY_DIR}/tmp/<test>/game (the folder is
# left in work): it says when it has started (its renderer made, its script running), then
# stays at a click wait until it is closed; its leave writes the global save into save/.
function(kestrin_display_loss_game test)
  set(dir ${BINARY_DIR}/tmp/${test})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/game)
  file(WRITE ${dir}/game/system.ini
       "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=640\nHEIGHT=480\n")
  file(WRITE ${dir}/game/main.iet
       "[debug mode=1]\n[lua]\nfunction ready(o) o:debug(\"ready\") end\n[/lua]\n[calllua function=ready]\n@\n")
  set(work ${dir} PARENT_SCOPE)
endfunction()
