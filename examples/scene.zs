# The example scene. A steady tone travels once around the listener in eight seconds: it
# starts in front, passes the right ear, goes behind and comes back past the left ear. A low
# hum loops at the listener all the while, and a click sounds in front at the end.
# Run it with: zorvsound --sounds DIR --render scene.wav scene.zs (DIR holds the example sounds).

listener 0 0 0  0 0 -1  0 1 0      # at the origin, facing -z, +y up: +x is on the right

register steady220.wav 12          # sound 1: positional, looped
register hum110.wav 14             # sound 2: at the listener, looped
register click.wav 0               # sound 3: positional, once
load 1
load 2
load 3

stream query 2                     # stream 1: the hum, at a third of full level
stream volume 1 30
stream play 1

stream query 1                     # stream 2: the travelling tone, 240 units away
stream position 2 0 0 -240
stream play 2
wait 500
orbit 2 240 8000
stream position 2 0 0 -240

play 3 0 0 -120
wait 500
stream stop 2
stream stop 1
wait 300
records
