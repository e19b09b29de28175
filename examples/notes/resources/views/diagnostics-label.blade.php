Before the reload
